// Front matter: a YAML block between "---" lines (closed by "---" or "...") or a TOML block
// between "+++" lines at the very start of a document. A document may also open with a
// thematic break, so a block counts only when its first meaningful line looks like metadata,
// and the closing fence is searched for within a bounded window of lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::FrontMatter {

// Lines read after the opening fence while looking for the closing one.
inline constexpr int maximumLines = 1999;

struct Split {
    std::optional<std::string> frontMatter; // the lines between the fences; may be empty
    std::string body;                       // the text after the closing fence line, or all of it
    int64_t bodyLineOffset = 0;             // lines taken by the block, both fences included
    bool operator==(const Split&) const = default;
};

Split split(std::string_view text);

// The same split with the body left in place: a view of the end of `text`.
struct Located {
    std::optional<std::string> frontMatter;
    std::string_view body;
    int64_t bodyLineOffset = 0;
};
Located locate(std::string_view text);

// The value of the first "title:" or "title =" line, unquoted; none when that value is empty.
std::optional<std::string> title(std::string_view frontMatter);

} // namespace quillet::FrontMatter
