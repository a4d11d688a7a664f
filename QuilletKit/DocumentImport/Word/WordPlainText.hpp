// The plain text of a Word package's main part, read flat: every w:t of a run in document
// order, w:tab as a tab, w:br and w:cr as line breaks, a line feed after each paragraph; table
// cells and text boxes included, deleted text, field instructions and the fallback copies of
// drawings left out. It shares nothing with DocxReader on purpose: the converter measures the
// structured reading against this one, so content that reader misses shows up as a gap.
// Never recurses; never throws.
#pragma once

#include "DocumentImport/ZipArchive.hpp"

#include <optional>
#include <string>

namespace quillet {

class WordPlainText {
public:
    WordPlainText() = delete;

    // None when the package has no readable main part.
    static std::optional<std::string> read(const ZipArchive& zip);
};

} // namespace quillet
