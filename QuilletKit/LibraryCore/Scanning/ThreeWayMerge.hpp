// Line-based three-way merge for a save refused because the file changed on disk: regions
// changed on one side are taken from that side, regions changed differently on both sides
// become conflict blocks framed by marker lines with the caller's labels. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct ThreeWayMerge {
    struct Result {
        std::string text;  // lines joined with LF
        int conflicts = 0; // 0 means a clean merge
        bool operator==(const Result&) const = default;
    };

    static Result merge(std::string_view base, std::string_view mine, std::string_view theirs,
                        std::string_view mineLabel, std::string_view theirsLabel);

private:
    // For every base line, the index of the other line it corresponds to, or nothing when the
    // other side removed it.
    static std::vector<std::optional<std::size_t>> matches(const std::vector<std::string>& from,
                                                           const std::vector<std::string>& to);
};

} // namespace quillet
