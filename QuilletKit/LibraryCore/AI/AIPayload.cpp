// Lines are walked once with a fence flag. Any line opening with three backticks or "~~~"
// flips it, whatever marker opened the fence: a loose rule, but one that can only leave text
// out, never send code as prose. A heading is a run of "#" followed by a space; "#idea" and a
// bare "#" are running text.
#include "LibraryCore/AI/AIPayload.hpp"

#include "LibraryCore/Models/DocumentSource.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {
namespace {

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

AIPayload::AIPayload(const AIJob& job)
    : title(job.title), fileName(lastPathComponent(job.path)), projectName(job.projectName),
      sourceName(displayName(job.source)) {
    const FrontMatter::Located split = FrontMatter::locate(job.body);
    const std::string_view body = split.body;

    bool inFence = false;
    std::size_t excerptLength = 0; // in characters
    for (const std::string_view line : SplitPieces(body, '\n', EmptyPieces::dropped)) {
        const std::string_view t = unicode::trimmed(line, unicode::isSpaceOrTab);
        if (t.starts_with("```") || t.starts_with("~~~")) {
            inFence = !inFence;
            continue;
        }
        if (inFence) continue;
        if (t.starts_with('#')) {
            const std::size_t run = t.find_first_not_of('#');
            if (run != std::string_view::npos && t[run] == ' ') {
                if (headings.size() < maximumHeadings)
                    headings.emplace_back(unicode::prefixGraphemes(t.substr(run + 1), headingCharacters));
                continue;
            }
        }
        if (excerptLength <= excerptCharacters - 1) {
            if (!excerpt.empty()) {
                excerpt += ' ';
                ++excerptLength;
            }
            // Counting only what is still needed keeps a 1 MiB line from being measured whole.
            const std::string_view needed =
                unicode::prefixGraphemes(t, excerptCharacters + 1 - excerptLength);
            excerpt.append(t);
            excerptLength += unicode::graphemeCount(needed);
        }
    }
    excerpt = std::string(unicode::prefixGraphemes(excerpt, excerptCharacters));
}

} // namespace quillet
