// The texts the document commands put on the clipboard: paths, wiki links and a file's Markdown
// source. Pure apart from reading the one file for its source; the widgets layer writes the
// result to the clipboard, so these run under any Qt application.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"

#include <QString>
#include <optional>
#include <vector>

namespace quillet {

class ClipboardText {
public:
    // The paths one per line, without a line break after the last.
    static QString paths(const std::vector<DocumentRecord>& records);
    // One wiki link per record and line: "[[name]]", or "[[target|name]]" when the name alone does
    // not reach the document.
    static QString links(const std::vector<DocumentRecord>& records, const LinkTargetIndex& index);
    // The file's text as the reader decodes it; none when it cannot be read or decoded.
    static std::optional<QString> source(const DocumentRecord& record);
};

} // namespace quillet
