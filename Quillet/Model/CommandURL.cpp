/*
 * Parses "quillet:" links into a host and query items, and reads item values back as text or
 * integers. `parse` cuts the text from the outside in: scheme, fragment, query, then authority.
 * Percent escapes are decoded only after the cutting. The lookups work on the stored items alone,
 * and `integer` is `value` followed by `parseInteger`.
 */
#include "Model/CommandURL.hpp"

#include "MarkdownText/FileURL.hpp"
#include "Platform/Split.hpp"

#include <charconv>

namespace quillet {

std::optional<CommandURL> CommandURL::parse(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(0, colon) != "quillet") return std::nullopt;
    CommandURL url;
    auto rest = text.substr(colon + 1);
    auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    std::string_view query;
    bool hasQuery = false;
    if (auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        hasQuery = true;
        rest = rest.substr(0, mark);
    }
    if (rest.starts_with("//")) {
        auto slash = rest.find('/', 2);
        auto authority = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        // User info is cut before the port; in the other order the colon in "user:pw@open" would
        // be taken for the port's.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority = authority.substr(at + 1);
        if (auto port = authority.rfind(':'); port != std::string_view::npos)
            authority = authority.substr(0, port);
        if (auto host = PercentEncoding::decoded(authority)) url.host_ = std::move(*host);
    }
    if (!hasQuery || query.empty()) return url;
    // Collected aside and stored only at the end, so a bad escape in a late item drops the earlier
    // ones too, while the host stays. Splitting before decoding keeps an escaped "%26" or "%3D"
    // inside its item.
    std::vector<Item> items;
    for (const std::string_view piece : split(query, '&')) {
        Item item;
        auto equals = piece.find('=');
        auto name = PercentEncoding::decoded(piece.substr(0, equals));
        if (!name) return url; // a query that does not split gives no items
        item.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = PercentEncoding::decoded(piece.substr(equals + 1));
            if (!value) return url;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
    }
    url.items_ = std::move(items);
    return url;
}

std::optional<std::string> CommandURL::value(std::string_view name) const {
    for (const auto& item : items_)
        if (item.name == name) return item.value;
    return std::nullopt;
}

std::optional<std::int64_t> CommandURL::integer(std::string_view name) const {
    auto text = value(name);
    if (!text) return std::nullopt;
    return parseInteger(*text);
}

std::optional<std::int64_t> CommandURL::parseInteger(std::string_view text) {
    // from_chars takes a "-" but no "+"; a "+" followed by a "-" must not slip through.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    auto digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    // Digits alone can still overflow: 9223372036854775808 is one past the maximum and gives none.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quillet
