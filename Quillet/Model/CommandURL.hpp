// A "quillet" command URL split as written: scheme and host are kept exactly (no case folding,
// unlike QUrl), the query is split at "&" into items whose names and values are
// percent-decoded with "+" left a plus sign, and an item without "=" has no value. A query with
// a broken escape, or that does not decode to UTF-8, gives no items at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

class CommandURL {
public:
    struct Item {
        std::string name;
        std::optional<std::string> value;
    };

    // None unless the scheme is exactly "quillet".
    static std::optional<CommandURL> parse(std::string_view text);

    // The command; none when the URL has no authority ("quillet:open").
    const std::optional<std::string>& host() const { return host_; }
    const std::vector<Item>& items() const { return items_; }

    // The value of the first item with exactly that name; an item without "=" counts as absent
    // even when a later one of the same name has a value.
    std::optional<std::string> value(std::string_view name) const;
    // The value as a signed 64-bit integer: an optional "+" or "-" and ASCII digits only.
    std::optional<std::int64_t> integer(std::string_view name) const;

    static std::optional<std::int64_t> parseInteger(std::string_view text);

private:
    std::optional<std::string> host_;
    std::vector<Item> items_;
};

} // namespace quillet
