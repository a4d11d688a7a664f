// Where the Apple Notes mirror lives and what its manifest says. The mirror is a folder of
// read-only Markdown files, one per unlocked note, inside the application's support folder;
// ".manifest.json" in it records what the last complete pass wrote, which drives the next
// pass's skipping and clean-up. Every other place that needs the folder (the scan roots, the
// privacy rule of the note reader, the service) asks `directory` here.
// Stateless: any thread may call these.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct AppleNotesMirror {
    struct Manifest {
        struct Entry {
            std::string path; // relative to the mirror folder, ending in "<id>.md"
            double modifiedAt = 0;
            std::optional<std::string> accountID;
            std::vector<std::string> attachments; // names in ".attachments"
            bool operator==(const Entry&) const = default;
        };

        static constexpr const char* fileName = ".manifest.json";
        static constexpr int currentVersion = 1;

        int version = 0;
        std::map<std::string, Entry> notes;

        // Never fails: a missing, unreadable or malformed manifest (one bad entry is enough)
        // is version 0 without entries.
        static Manifest load(const std::string& mirror);
        // Compact JSON; "accountID" only for entries that have one.
        std::string encoded() const;

        bool operator==(const Manifest&) const = default;
    };

    static constexpr const char* folderName = "备忘录.noindex";
    static constexpr const char* attachmentsFolderName = ".attachments";

    // The mirror folder of a home: the support folder the index of that home lives in
    // (XDG_DATA_HOME honoured) followed by "备忘录.noindex", by plain concatenation (nothing is
    // resolved, created or tested).
    static std::string directory(std::string_view home);
    // True for paths strictly below the mirror folder (a text prefix test, the folder itself
    // and siblings sharing its name's beginning excluded).
    static bool contains(std::string_view path, std::string_view home);
    // The real user's home folder from the account database, else $HOME, else "/".
    static std::string userHome();
    // "applenotes:note/<id>", with "?ownerIdentifier=<account>" when the manifest knows the
    // note's account; the id is the file name without its last extension. Nothing for an
    // empty id.
    static std::optional<std::string> noteURL(std::string_view mirrorFile, std::string_view home);
};

} // namespace quillet
