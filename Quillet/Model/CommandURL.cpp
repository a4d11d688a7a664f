#include "Model/CommandURL.hpp"

#include "Platform/Unicode.hpp"

#include <charconv>

namespace quillet {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!unicode::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

} // namespace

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
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority = authority.substr(at + 1);
        if (auto port = authority.rfind(':'); port != std::string_view::npos)
            authority = authority.substr(0, port);
        if (auto host = percentDecoded(authority)) url.host_ = std::move(*host);
    }
    if (!hasQuery || query.empty()) return url;
    std::vector<Item> items;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        auto piece = query.substr(start, end - start);
        Item item;
        auto equals = piece.find('=');
        auto name = percentDecoded(piece.substr(0, equals));
        if (!name) return url; // a query that does not split gives no items
        item.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = percentDecoded(piece.substr(equals + 1));
            if (!value) return url;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
        start = end + 1;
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
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quillet
