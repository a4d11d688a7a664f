/*
 * Stores the mirror's manifest as JSON, locates the mirror folder below a home directory and turns
 * a mirrored file's path back into an applenotes link. Loading is all or nothing: a manifest that
 * cannot be read in full counts as an empty one. `noteURL` joins the parts: it takes the
 * identifier from the file name and reads the manifest from disk on each call to add the owning
 * account.
 */
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"

#include "LibraryCore/LibraryLocation.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

namespace quillet {
namespace {

using JSON = nlohmann::json;

// Path, time and attachment list must be present with the right type; the account may be absent or
// null. A single wrong value rejects the entry, and with it the manifest being loaded.
std::optional<AppleNotesMirror::Manifest::Entry> decodedEntry(const JSON& value) {
    if (!value.is_object()) return std::nullopt;
    const auto path = value.find("path");
    const auto modifiedAt = value.find("modifiedAt");
    const auto attachments = value.find("attachments");
    if (path == value.end() || !path->is_string()) return std::nullopt;
    if (modifiedAt == value.end() || !modifiedAt->is_number()) return std::nullopt;
    if (attachments == value.end() || !attachments->is_array()) return std::nullopt;
    AppleNotesMirror::Manifest::Entry entry;
    entry.path = path->get<std::string>();
    entry.modifiedAt = modifiedAt->get<double>();
    for (const JSON& name : *attachments) {
        if (!name.is_string()) return std::nullopt;
        entry.attachments.push_back(name.get<std::string>());
    }
    if (const auto account = value.find("accountID"); account != value.end() && !account->is_null()) {
        if (!account->is_string()) return std::nullopt;
        entry.accountID = account->get<std::string>();
    }
    return entry;
}

// Characters a URL may carry as they are: the unreserved ones and those the part allows.
std::string percentEncoded(std::string_view text, std::string_view allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Plain `char` may be signed, and a negative value would give a wrong index into the
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        // Bytes from 0x80 up are always escaped, so "é" in UTF-8 becomes "%C3%A9".
        if (unreserved || (byte < 0x80 && allowed.find(c) != std::string_view::npos)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

} // namespace

AppleNotesMirror::Manifest AppleNotesMirror::Manifest::load(const std::string& mirror) {
    std::ifstream in(mirror + "/" + fileName, std::ios::binary);
    if (!in) return {};
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the
    // object test then turns away.
    const JSON json = JSON::parse(in, nullptr, false);
    if (!json.is_object()) return {};
    const auto version = json.find("version");
    const auto notes = json.find("notes");
    if (version == json.end() || !version->is_number_integer()) return {};
    if (notes == json.end() || !notes->is_object()) return {};
    Manifest manifest;
    for (const auto& [id, value] : notes->items()) {
        auto entry = decodedEntry(value);
        // One bad entry gives up the entries already read too, so callers never see a partial
        // manifest.
        if (!entry) return {};
        manifest.notes.emplace(id, std::move(*entry));
    }
    manifest.version = version->get<int>();
    return manifest;
}

std::string AppleNotesMirror::Manifest::encoded() const {
    JSON entries = JSON::object();
    for (const auto& [id, entry] : notes) {
        JSON value = {
            {"path", entry.path}, {"modifiedAt", entry.modifiedAt}, {"attachments", entry.attachments}};
        // The key is left out when there is no account, which `decodedEntry` reads back as none.
        if (entry.accountID) value["accountID"] = *entry.accountID;
        entries[id] = std::move(value);
    }
    const JSON json = {{"version", version}, {"notes", std::move(entries)}};
    // Text from the Notes database is not guaranteed to be UTF-8; never fail on it.
    return json.dump(-1, ' ', false, JSON::error_handler_t::replace);
}

std::string AppleNotesMirror::directory(std::string_view home) {
    return LibraryLocation::supportFolder(home) + "/" + folderName;
}

bool AppleNotesMirror::contains(std::string_view path, std::string_view home) {
    // The closing slash keeps a sibling folder whose name merely begins the same from matching;
    // the mirror folder itself does not match either.
    const std::string folder = directory(home) + "/";
    return path.starts_with(folder);
}

std::string AppleNotesMirror::userHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` gives -1 when it has no limit to report, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, so `found` must be tested. The directory
    // text lies in the local buffer and is copied into the returned string.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return "/";
}

// A path ending in "A/x.md" gives "applenotes:note/x". A path ending in a slash has no name and
// gives nothing.
std::optional<std::string> AppleNotesMirror::noteURL(std::string_view mirrorFile, std::string_view home) {
    std::string_view name = mirrorFile;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // A dot at the very start belongs to the name and is not taken as an extension.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    if (name.empty()) return std::nullopt;
    std::string url = "applenotes:note/" + percentEncoded(name, "!$&'()*+,;=:@/");
    const Manifest manifest = Manifest::load(directory(home));
    // The lookup uses the name before escaping. Without a matching entry or account the link
    // simply lacks the owner part, where "&", "=" and "+" are escaped because they have a meaning
    // in a query.
    if (const auto entry = manifest.notes.find(std::string(name));
        entry != manifest.notes.end() && entry->second.accountID)
        url += "?ownerIdentifier=" + percentEncoded(*entry->second.accountID, "!$'()*,;:@/?");
    return url;
}

} // namespace quillet
