/*
 * Keeps a note's import origin as a JSON object in one extended attribute of the note file;
 * reading and writing must agree on the four keys and on the date being a number.
 */
#include "LibraryCore/Service/ImportOrigin.hpp"

#include <nlohmann/json.hpp>
#include <sys/xattr.h>

namespace quillet {

std::optional<ImportOrigin> ImportOrigin::read(const std::string& note) {
    const ssize_t size = ::getxattr(note.c_str(), attributeName, nullptr, 0);
    // A missing attribute gives -1 and an empty one 0.
    if (size <= 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    // The value may change between the two calls: a longer one fails, a shorter one returns fewer
    // bytes.
    if (::getxattr(note.c_str(), attributeName, value.data(), value.size()) != size) return std::nullopt;
    try {
        const auto json = nlohmann::json::parse(value);
        ImportOrigin origin;
        // A missing key or wrong type throws, so an origin comes back whole or not at all.
        origin.source = json.at("source").get<std::string>();
        origin.sourceHash = json.at("sourceHash").get<std::string>();
        origin.noteHash = json.at("noteHash").get<std::string>();
        origin.importedAt = Date::fromReferenceDate(json.at("importedAt").get<double>());
        return origin;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ImportOrigin::write(const std::string& note) const {
    try {
        const nlohmann::json json = {{"source", source},
                                     {"sourceHash", sourceHash},
                                     {"noteHash", noteHash},
                                     {"importedAt", importedAt.timeIntervalSinceReferenceDate()}};
        // Encoded first: if this throws, the attribute is still untouched.
        const std::string value = json.dump();
        ::setxattr(note.c_str(), attributeName, value.data(), value.size(), 0);
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be encoded; the note simply has no origin then.
    }
}

} // namespace quillet
