// Imported documents and web clips written as notes: a free name in the chosen folder, the
// Markdown with its images in "<note>.assets" beside it, an import origin on the note, and the
// note indexed and marked read before the call returns. An earlier import is only replaced
// while the note still has the bytes that import wrote. The assets are first written into a
// private staging folder and moved into place only once the note has been written, so a
// refused replace changes nothing on disk; every asset name is a single path component.
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/FileBytes.hpp"
#include "LibraryCore/Service/ImportOrigin.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sys/stat.h>

namespace quillet {

namespace fs = std::filesystem;

namespace {

// An absolute path with "." and ".." removed, symbolic links left as they are.
std::string standardized(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    std::string out = absolute.lexically_normal().string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string stemOf(const std::string& fileName) {
    const fs::path name(fileName);
    return name.has_extension() ? name.stem().string() : fileName;
}

bool isPresent(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDecimalInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names of the folder's entries, hidden ones included; nothing when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    return names;
}

bool isNoteModified(const std::string& note, const ImportOrigin& origin) {
    const auto hash = DocumentWriter::currentHash(note);
    return !hash || *hash != origin.noteHash;
}

// An asset name the import may write: one path component, no "..", nothing a path could
// reinterpret.
bool isSafeAssetName(const std::string& name) {
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// The assets of one import, written into a staging folder of their own inside the target
// folder (so that moving them is a rename) and removed again unless they were moved into place.
class StagedAssets {
public:
    StagedAssets(const fs::path& folder, const std::vector<ImportAsset>& assets) {
        if (assets.empty()) return;
        std::string pattern = (folder / ".quillet-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw fs::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
        staging_ = pattern;
        for (const auto& asset : assets) {
            DocumentWriter::writeNew(staging_ / asset.name, asset.data);
            names_.push_back(asset.name);
        }
    }
    ~StagedAssets() {
        if (staging_.empty()) return;
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
    }
    StagedAssets(const StagedAssets&) = delete;
    StagedAssets& operator=(const StagedAssets&) = delete;

    // Moves every asset into the folder (created when missing), replacing files of the same
    // name; files already there stay. Each move checks that the target stays inside the folder.
    void moveInto(const fs::path& assetsFolder) {
        if (names_.empty()) return;
        fs::create_directories(assetsFolder);
        const fs::path inside = fs::canonical(assetsFolder);
        for (const auto& name : names_) {
            const fs::path target = inside / name;
            if (target.parent_path() != inside) throw ImportError(ImportError::Code::unreadable);
            fs::rename(staging_ / name, target);
        }
    }

private:
    fs::path staging_;
    std::vector<std::string> names_;
};

} // namespace

// MARK: - Earlier imports and free names

std::optional<PreviousImport> LibraryService::previousImport(const std::string& source,
                                                             const std::string& folder) {
    const std::string stem = DocumentWriter::sanitizedFileName(stemOf(fs::path(source).filename().string()));
    auto names = entryNames(folder);
    if (!names) return std::nullopt;
    std::vector<std::string> candidates;
    for (const auto& name : *names) {
        if (!name.ends_with(".md")) continue;
        const std::string_view base = std::string_view(name).substr(0, name.size() - 3);
        if (base == stem || (base.starts_with(stem + " ") && isDecimalInteger(base.substr(stem.size() + 1))))
            candidates.push_back(name);
    }
    // N.md before its numbered namesakes, N 2.md before N 10.md.
    std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
        const auto la = unicode::graphemeCount(a), lb = unicode::graphemeCount(b);
        return la != lb ? la < lb : a < b;
    });
    const std::string sourcePath = standardized(source);
    for (const auto& name : candidates) {
        const std::string note = (fs::path(folder) / name).string();
        const auto origin = ImportOrigin::read(note);
        if (!origin || origin->source != sourcePath) continue;
        const auto bytes = FileBytes::read(sourcePath);
        return PreviousImport{note, isNoteModified(note, *origin),
                              !bytes || SHA256::hex(*bytes) != origin->sourceHash};
    }
    return std::nullopt;
}

std::optional<PreviousImport> LibraryService::previousImport(const std::string& link,
                                                             const std::string& contentHash,
                                                             const std::string& folder) {
    auto names = entryNames(folder);
    if (!names) return std::nullopt;
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        if (!name.ends_with(".md")) continue;
        const std::string note = (fs::path(folder) / name).string();
        const auto origin = ImportOrigin::read(note);
        if (!origin || origin->source != link) continue;
        return PreviousImport{note, isNoteModified(note, *origin), contentHash != origin->sourceHash};
    }
    return std::nullopt;
}

std::string LibraryService::availableNoteURL(const std::string& name, const std::string& folder) {
    const std::string stem = DocumentWriter::sanitizedFileName(name);
    for (int number = 1; number <= 9999; ++number) {
        const std::string base = number == 1 ? stem : stem + " " + std::to_string(number);
        const fs::path note = fs::path(folder) / (base + ".md");
        if (!isPresent(note) && !isPresent(fs::path(folder) / (base + ".assets"))) return note.string();
    }
    throw DocumentWriter::WriteError(DocumentWriter::WriteError::alreadyExists);
}

// MARK: - Imports

DocumentRecord LibraryService::importDocument(const ImportedDocument& document, const std::string& source,
                                              const std::string& folder,
                                              const std::optional<std::string>& replacing) {
    return onService([&] {
        const auto bytes = FileBytes::read(source);
        if (!bytes) throw fs::filesystem_error("read", source, std::make_error_code(std::errc::io_error));
        return writeImport(document, stemOf(fs::path(source).filename().string()), standardized(source),
                           SHA256::hex(*bytes), folder, replacing);
    });
}

DocumentRecord LibraryService::importClip(const WebClip& clip, const std::string& folder,
                                          const std::optional<std::string>& replacing) {
    return onService([&] {
        return writeImport(clip.document, clip.title, clip.link, clip.contentHash, folder, replacing);
    });
}

DocumentRecord LibraryService::writeImport(const ImportedDocument& document, const std::string& name,
                                           const std::string& source, const std::string& sourceHash,
                                           const std::string& folder,
                                           const std::optional<std::string>& replacing) {
    using WriteError = DocumentWriter::WriteError;
    for (const auto& asset : document.assets)
        if (!isSafeAssetName(asset.name)) throw ImportError(ImportError::Code::unreadable);

    const std::string note = replacing ? *replacing : availableNoteURL(name, folder);
    const fs::path notePath(note);
    const std::string assetsName = stemOf(notePath.filename().string()) + ".assets";
    const std::string markdown = MarkdownWriter::markdown(document, assetsName);

    // The user's edits are checked before anything is written.
    std::optional<DocumentWriter::Loaded> loaded;
    if (replacing) {
        const auto origin = ImportOrigin::read(note);
        if (!origin) throw WriteError(WriteError::notFound);
        loaded = DocumentWriter::load(note);
        if (!loaded) throw WriteError(WriteError::notFound);
        if (loaded->hash != origin->noteHash) throw WriteError(WriteError::conflict);
    } else {
        if (!unicode::isValidUTF8(markdown)) throw WriteError(WriteError::encodingFailed);
        fs::create_directories(folder);
    }

    StagedAssets assets(notePath.parent_path(), document.assets);
    std::string noteHash;
    if (loaded) {
        noteHash = DocumentWriter::write(markdown, note, loaded->format, loaded->hash);
    } else {
        DocumentWriter::writeNew(note, markdown);
        noteHash = SHA256::hex(markdown);
    }
    // The origin first: should moving the assets fail, a later import can still replace the note.
    ImportOrigin{source, sourceHash, noteHash, Date::now()}.write(note);
    assets.moveInto(notePath.parent_path() / assetsName);

    return indexWrittenRecord(canonicalOrGiven(note));
}

// MARK: - Trash

void LibraryService::trashWithAssets(const std::string& path, const TrashFunction& trash) {
    const bool hasOrigin = ImportOrigin::read(path).has_value();
    trash(path);
    if (!hasOrigin) return;
    const fs::path note(path);
    const fs::path assets = note.parent_path() / (stemOf(note.filename().string()) + ".assets");
    struct stat info {};
    if (::lstat(assets.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    try {
        trash(assets.string());
    } catch (const std::exception&) {
    }
}

} // namespace quillet
