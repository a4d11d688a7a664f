// Rewrites the links of one document after another document was renamed: wiki links and
// embeds whose target the index recorded for it, and Markdown links whose destination
// resolves to the old path. Only the file-name part of each link changes; folders written in
// a target, headings, block ids, aliases, fragments, titles and every other byte stay as they
// are. Code (fences and inline code spans) is never touched. Pure.
#pragma once

#include "LibraryCore/Links/TextLines.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillet {

class LinkRewriter {
public:
    LinkRewriter() = delete;

    // `wikiTargets`: the targets, as written, by which this document links to the renamed one.
    static TextLines::Edited rewrite(std::string_view text, std::string_view sourcePath,
                                     std::string_view oldPath, std::string_view newPath,
                                     const std::set<std::string>& wikiTargets);

    // One whole wiki link or embed ("[[…]]", "![[…]]") pointed at `newName` (a file name with
    // its extension); the extension is written only where the old target had one. Nothing when
    // the text is not a link or its target is empty.
    static std::optional<std::string> renamedWikiLink(std::string_view link, std::string_view newName);
};

} // namespace quillet
