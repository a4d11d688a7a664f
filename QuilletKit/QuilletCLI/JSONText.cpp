/*
 * Turns a JSON value into text, either on one line or indented. The indented form walks objects
 * and arrays recursively and lays them out itself, while keys and leaf values go through the
 * library's own dump, as the whole value does in the one-line form.
 */
#include "QuilletCLI/JSONText.hpp"

namespace quillet {
namespace {

constexpr auto replaceInvalid = nlohmann::json::error_handler_t::replace;

template <typename JSON> std::string scalarText(const JSON& value) {
    // An indent of -1 keeps the library's output on one line, and false leaves non-ASCII
    // characters as they are.
    return value.dump(-1, ' ', false, replaceInvalid);
}

void indent(std::string& out, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

template <typename JSON> void writePretty(std::string& out, const JSON& value, int depth) {
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        std::size_t remaining = value.size();
        for (auto member = value.begin(); member != value.end(); ++member) {
            indent(out, depth + 1);
            out += scalarText(JSON(member.key()));
            out += " : ";
            writePretty(out, member.value(), depth + 1);
            // The count drops before it is tested: with two members it is 1 after the first,
            // giving a comma, and 0 after the last, giving none.
            out += --remaining ? ",\n" : "\n";
        }
        indent(out, depth);
        out += "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        std::size_t remaining = value.size();
        for (const auto& element : value) {
            indent(out, depth + 1);
            writePretty(out, element, depth + 1);
            out += --remaining ? ",\n" : "\n";
        }
        indent(out, depth);
        out += "]";
    } else {
        out += scalarText(value);
    }
}

} // namespace

std::string prettyJSON(const nlohmann::json& value) {
    std::string out;
    writePretty(out, value, 0);
    return out;
}

std::string prettyJSON(const nlohmann::ordered_json& value) {
    std::string out;
    writePretty(out, value, 0);
    return out;
}

std::string compactJSON(const nlohmann::json& value) {
    return scalarText(value);
}

} // namespace quillet
