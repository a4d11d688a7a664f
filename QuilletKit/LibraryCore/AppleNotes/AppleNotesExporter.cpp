/*
 * Writes the unlocked notes of a store as read-only Markdown files under the mirror folder, with
 * their media copied into one attachments folder. Each pass compares the notes with the manifest
 * of the previous pass and renders just those whose path or modification time changed or whose
 * file is gone. The Pass object turns a note's body into Markdown and copies media on the way; the
 * names it copied go into the note's manifest entry. Clean-up then removes what the old manifest
 * lists and the new one does not, attachments no entry names, and folders left empty. The new
 * manifest is written last, so a pass that throws earlier leaves the old one in place for the next
 * attempt.
 */
#include "LibraryCore/AppleNotes/AppleNotesExporter.hpp"

#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/AppleNotes/ProtoMessage.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace quillet {
namespace {

using Output = AppleNotesMarkdown::AttachmentOutput;
using Note = AppleNotesStore::Note;
using Attachment = AppleNotesStore::Attachment;

// Reads errno, so it has to be called straight after the failed system call, before another call
// can overwrite the value.
[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// --- small file-system helpers ------------------------------------------------------------------

std::optional<struct stat> statOf(const std::string& path) {
    struct stat info {};
    // Follows symbolic links, so a linked file is judged by its target; isDirectory does the
    // opposite.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

// Uses lstat, so a link to a folder does not count as a folder. That keeps the search for empty
// folders from walking out of the mirror through a link.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates every missing prefix of the path in turn. The search starts one past the previous slash,
// so "/a/b" gives "/a", then "/a/b" once no slash is left, and the root is not tried. The mode
// applies to folders created here only, reduced by the process umask.
void makeDirectories(const std::string& path, mode_t mode) {
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty() || isDirectory(partial)) continue;
        // EEXIST is accepted because the name may have appeared since the check, or be a link to a
        // folder, which isDirectory does not report.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) throwErrno("mkdir", partial);
    }
}

// The size is compared first, so a file of another length is told apart without being read. Any
// doubt gives false, which costs the caller no more than a rewrite.
bool sameBytes(const std::string& path, const std::string& bytes) {
    const auto info = statOf(path);
    if (!info || !S_ISREG(info->st_mode) || info->st_size != static_cast<off_t>(bytes.size())) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string existing(bytes.size(), '\0');
    std::size_t done = 0;
    while (done < existing.size()) {
        const ssize_t got = ::read(fd, existing.data() + done, existing.size() - done);
        // A read error or a file that shrank meanwhile leaves `done` short of the size, and the
        // final comparison then reports a difference.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == existing.size() && existing == bytes;
}

void setModificationTime(const std::string& path, const timespec& when) {
    // The first slot is the access time, which UTIME_OMIT leaves as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throwErrno("utimensat", path);
}

timespec timeOf(double secondsSince1970) {
    // Rounding down rather than toward zero keeps the nanoseconds non-negative, as timespec
    // requires: -0.25 becomes -1 second plus 750000000 nanoseconds.
    const double whole = std::floor(secondsSince1970);
    return {static_cast<time_t>(whole), static_cast<long>((secondsSince1970 - whole) * 1e9)};
}

// Removes a file, or an empty folder; never a folder with content.
bool removeQuietly(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0;
}

bool removeTree(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::remove_all(path, ignored) > 0;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".profile", has no extension; "photo.tar.GZ"
    // gives "gz". Looking at the last component alone keeps a dot in a folder name from counting.
    if (dot == std::string_view::npos || dot == 0) return {};
    return unicode::asciiLowercased(name.substr(dot + 1));
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A manifest path the clean-up may act on: relative, and never climbing out of the mirror.
bool isContainedPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    const std::vector<std::string_view> parts = split(path, '/');
    // Whole components are compared, so "a/..b.md" is accepted while "a/../b.md" is not.
    return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

// --- what counts as a picture ---------------------------------------------------------------------

bool isImageType(std::string_view uti) {
    // The match is exact. A picture whose type is not listed can still be recognised by its file
    // extension in mediaOutput.
    static const std::unordered_set<std::string_view> types{"public.image",
                                                            "public.jpeg",
                                                            "public.png",
                                                            "public.heic",
                                                            "public.heif",
                                                            "public.tiff",
                                                            "com.compuserve.gif",
                                                            "com.microsoft.bmp",
                                                            "com.microsoft.ico",
                                                            "org.webmproject.webp",
                                                            "public.svg-image",
                                                            "public.avif",
                                                            "public.jpeg-2000",
                                                            "com.apple.icns",
                                                            "com.apple.pict",
                                                            "public.camera-raw-image",
                                                            "com.adobe.raw-image",
                                                            "com.canon.cr2-raw-image",
                                                            "com.nikon.raw-image",
                                                            "com.sony.arw-raw-image",
                                                            "com.apple.quicktime-image",
                                                            "public.radiance",
                                                            "com.truevision.tga-image",
                                                            "com.ilm.openexr-image"};
    return types.contains(uti);
}

// Expects the form extensionOf returns: lower case, without the dot.
bool isImageExtension(std::string_view extension) {
    static const std::unordered_set<std::string_view> extensions{
        "png", "jpg",  "jpeg", "jpe",  "gif", "heic", "heif", "tif", "tiff", "bmp",
        "ico", "webp", "svg",  "avif", "jp2", "icns", "pict", "pct", "dng",  "cr2",
        "cr3", "nef",  "arw",  "raf",  "orf", "rw2",  "tga",  "exr"};
    return extensions.contains(extension);
}

// Brackets would end a link label early and "|" would split a "[[stem|label]]" link, so they are
// replaced by look-alikes: "a[1]|b" becomes "a(1)｜b". Working byte by byte is fine for UTF-8,
// where the bytes of a multi-byte character are never ASCII values.
std::string escapedLabel(std::string_view label) {
    std::string escaped;
    for (const char c : label) {
        if (c == '[')
            escaped += '(';
        else if (c == ']')
            escaped += ')';
        else if (c == '|')
            escaped += "｜";
        else
            escaped += c;
    }
    return escaped;
}

// --- folder path of a note -------------------------------------------------------------------------

std::string cleanedComponent(std::string component) {
    // Turns one folder or account name into exactly one path component. The slash is replaced
    // first, so a name like "a/b" does not create an extra level, which would also make the "../"
    // depth of attachment links wrong.
    std::string slashes;
    for (const char c : component) {
        if (c == '/')
            slashes += "／";
        else
            slashes += c;
    }
    std::string text(unicode::trimmed(slashes));
    // A leading dot would make the entry hidden: removeEmptyDirectories skips such names at the
    // top level, and ".." would climb out of the mirror. The test follows the trimming so that
    // leading white space cannot hide the dot.
    if (text.starts_with(".")) text.replace(0, 1, "．");
    if (text.empty()) return "未命名";
    return std::string(unicode::prefixGraphemes(text, 100));
}

} // namespace

// --- names ------------------------------------------------------------------------------------

std::string AppleNotesExporter::safeASCII(std::string_view text) {
    // Other characters are dropped, not replaced, so the result holds no slash or dot and can
    // serve as a file name, but it may be empty; callers provide a fallback for that.
    std::string safe;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') safe += c;
    return safe;
}

std::optional<std::string> AppleNotesExporter::noteID(std::string_view link) {
    const std::size_t found = link.find("note/");
    if (found == std::string_view::npos) return std::nullopt;
    std::string_view rest = link.substr(found + 5);
    // The identifier ends at the first query, slash or fragment mark: "note/AB-1?x" gives "AB-1".
    // Without such a mark find_first_of returns npos, and min turns that into the whole rest.
    rest = rest.substr(0, std::min(rest.find_first_of("?/#"), rest.size()));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::string AppleNotesExporter::fileStem(const Note& note) {
    // The identifier keeps the file name the same when a note is renamed or moved to another
    // folder; the row key steps in when no safe character remains.
    std::string stem = safeASCII(note.id);
    return stem.empty() ? "note-" + std::to_string(note.pk) : stem;
}

// --- one pass -----------------------------------------------------------------------------------

struct AppleNotesExporter::Pass {
    // These are borrowed for a single exportFrom call, so a Pass must not outlive it.
    AppleNotesExporter& exporter;
    AppleNotesStore& store;
    const std::string& mirror;
    std::string attachmentsFolder;
    // Linked notes by identifier: title and file stem; the first note of an identifier wins.
    std::map<std::string, std::pair<std::string, std::string>> titles;

    // The copied file's name in ".attachments", or nothing when it cannot be copied.
    std::optional<std::string> copy(const std::string& source, const Attachment& attachment) {
        // Anything but a regular file is refused before it is opened.
        const auto info = statOf(source);
        if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
        if (info->st_size > maximumAttachmentSize) return std::nullopt;
        // The name comes from the attachment, not from the source file, so an attachment used by
        // several notes is stored once. With identifier "AB-1" and source "photo.HEIC" the copy is
        // "AB-1.heic".
        std::string name = safeASCII(attachment.id);
        // An identifier without safe characters must not name ".attachments" itself, nor
        // share ".ext" with every other such attachment.
        if (name.empty()) name = "attachment-" + std::to_string(attachment.pk);
        if (const std::string extension = extensionOf(source); !extension.empty()) name += "." + extension;
        const std::string destination = attachmentsFolder + "/" + name;
        if (isDirectory(destination)) return std::nullopt;
        // Equal size and equal modification time to the nanosecond mean the copy is current. This
        // works only because copyFile stamps the copy with the source's time.
        if (const auto existing = statOf(destination); existing && S_ISREG(existing->st_mode) &&
                                                       existing->st_size == info->st_size &&
                                                       existing->st_mtim.tv_sec == info->st_mtim.tv_sec &&
                                                       existing->st_mtim.tv_nsec == info->st_mtim.tv_nsec)
            return name;
        // A failed copy costs this one attachment, not the note or the pass; the callers leave the
        // picture out or fall back to plain text.
        try {
            copyFile(source, destination, info->st_mtim);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        ++exporter.activity_.attachmentsCopied;
        return name;
    }

    static void copyFile(const std::string& source, const std::string& destination,
                         const timespec& modified) {
        // The descriptor is closed on both ways out, in the handler and after it.
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throwErrno("open", source);
        try {
            // The copy carries the source's time, so a later change of the source shows even
            // when its size stays the same.
            AtomicFile::write(
                destination,
                [&](int out) {
                    // Copying in 64 KiB pieces keeps memory use independent of the attachment's
                    // size.
                    char buffer[1 << 16];
                    for (;;) {
                        const ssize_t got = ::read(in, buffer, sizeof buffer);
                        if (got < 0 && errno == EINTR) continue;
                        if (got < 0) throwErrno("read", source);
                        if (got == 0) break;
                        AtomicFile::writeAll(out, std::string_view(buffer, static_cast<std::size_t>(got)),
                                             destination);
                    }
                    // Set after the last write, because writing would move the modification time
                    // again.
                    const timespec times[2] = {{0, UTIME_OMIT}, modified};
                    if (::futimens(out, times) != 0) throwErrno("futimens", destination);
                },
                0644, AtomicFile::Durability::rebuildable);
        } catch (...) {
            ::close(in);
            throw;
        }
        ::close(in);
    }

    // Gives an image link only once the copy exists, so no link is written for a file that could
    // not be copied. The name also goes into `copied`, which becomes the note's manifest entry and
    // protects the file from clean-up.
    Output picture(const std::optional<std::string>& file, const Attachment& attachment,
                   const std::string& prefix, std::vector<std::string>& copied) {
        if (!file) return Output::none();
        const auto name = copy(*file, attachment);
        if (!name) return Output::none();
        copied.push_back(*name);
        return Output::inlined("![](" + prefix + *name + ")");
    }

    Output gallery(const Attachment& attachment, const std::string& prefix,
                   std::vector<std::string>& copied) {
        std::vector<Attachment> children;
        try {
            // A gallery whose children cannot be listed is treated like an empty one and yields no
            // output.
            children = store.children(attachment);
        } catch (const std::exception&) {
        }
        std::vector<std::string> lines;
        for (const Attachment& child : children) {
            const auto file = store.mediaFile(child);
            // A child without a file or a copy is left out and the others are still shown.
            if (!file) continue;
            const auto name = copy(*file, child);
            if (!name) continue;
            copied.push_back(*name);
            lines.push_back("![](" + prefix + *name + ")");
        }
        if (lines.empty()) return Output::none();
        std::string block;
        for (std::size_t index = 0; index < lines.size(); ++index)
            block += (index ? "\n\n" : "") + lines[index];
        return Output::blockOf(block);
    }

    // Builds "[[stem|label]]" for a link to another note, or plain text when the target cannot be
    // resolved.
    Output noteLink(const Attachment& attachment) {
        const std::string fallback = attachment.altText.value_or("");
        if (!attachment.tokenIdentifier) return Output::inlined(fallback);
        const auto id = noteID(*attachment.tokenIdentifier);
        if (!id) return Output::inlined(fallback);
        // The table holds the unlocked notes of this pass, so a link to a locked or deleted note
        // becomes its alternative text instead of pointing at a file that is not there.
        const auto linked = titles.find(*id);
        if (linked == titles.end()) return Output::inlined(fallback);
        const std::string& label = linked->second.first.empty() ? fallback : linked->second.first;
        return Output::inlined("[[" + linked->second.second + "|" + escapedLabel(label) + "]]");
    }

    Output mediaOutput(const Attachment& attachment, const std::string& type, const std::string& prefix,
                       std::vector<std::string>& copied) {
        const auto file = store.mediaFile(attachment);
        // Without a media file the stored preview image is tried, and if there is none the
        // attachment produces nothing.
        if (!file) return picture(store.fallbackImage(attachment), attachment, prefix, copied);
        // Either sign is enough: the declared type may be general or empty while the extension is
        // specific, or the file may have no extension at all.
        if (isImageType(type) || isImageExtension(extensionOf(*file)))
            return picture(file, attachment, prefix, copied);
        const std::string label = attachment.mediaFileName ? *attachment.mediaFileName : lastComponent(*file);
        const auto name = copy(*file, attachment);
        // When the copy fails the reader still sees the file's name, as text without a link.
        if (!name) return Output::inlined(label);
        copied.push_back(*name);
        return Output::inlined("[" + escapedLabel(label) + "](" + prefix + *name + ")");
    }

    // Chooses the output by type. The order of the tests matters, because some types are matched
    // by prefix and everything left over is treated as a media file.
    Output output(const Attachment& attachment, const std::string& bodyType, std::size_t depth,
                  std::vector<std::string>& copied) {
        // Links are relative to the note's own folder, so each folder level needs one "../": at
        // depth 2 the prefix is "../../" followed by the attachments folder's name.
        std::string prefix;
        for (std::size_t level = 0; level < depth; ++level)
            prefix += "../";
        prefix += std::string(AppleNotesMirror::attachmentsFolderName) + "/";
        // The store's own type wins; the one given in the note's body is used when the store has
        // none.
        const std::string& type = attachment.uti.empty() ? bodyType : attachment.uti;

        if (type == "com.apple.notes.table") {
            if (!attachment.mergeableData) return Output::none();
            const auto table = AppleNotesMarkdown::table(*attachment.mergeableData);
            return table ? Output::blockOf(*table) : Output::none();
        }
        if (type == "public.url") {
            if (!attachment.urlString) return Output::none();
            const std::string label =
                attachment.title && !attachment.title->empty() ? *attachment.title : *attachment.urlString;
            return Output::inlined("[" + escapedLabel(label) + "](" +
                                   AppleNotesMarkdown::destination(*attachment.urlString) + ")");
        }
        // Must come before the prefix test below, which also matches this type and would reduce
        // note links to their alternative text.
        if (type == "com.apple.notes.inlinetextattachment.link") return noteLink(attachment);
        if (type == "com.apple.notes.gallery") return gallery(attachment, prefix, copied);
        if (type.starts_with("com.apple.notes.inlinetextattachment"))
            return Output::inlined(attachment.altText.value_or(""));
        if (type.starts_with("com.apple.drawing") || type.starts_with("com.apple.paper"))
            return picture(store.fallbackImage(attachment), attachment, prefix, copied);
        return mediaOutput(attachment, type, prefix, copied);
    }

    // The note's Markdown, or nothing when its body cannot be read.
    std::optional<std::string> markdown(const Note& note, std::size_t depth,
                                        std::vector<std::string>& copied) {
        // The content sits in nested messages, field 2 and inside it field 3. A missing or
        // unparsable level at any step gives none, and the caller then writes a substitute text.
        const auto body = store.noteData(note);
        if (!body) return std::nullopt;
        const auto stored = ProtoMessage::parse(*body);
        const auto document = stored ? stored->message(2) : std::nullopt;
        const auto noteMessage = document ? document->message(3) : std::nullopt;
        const auto content = noteMessage ? AppleNotesMarkdown::content(*noteMessage) : std::nullopt;
        if (!content) return std::nullopt;
        const auto attachments = store.attachments(AppleNotesMarkdown::attachmentIDs(*content));
        return AppleNotesMarkdown::render(*content, note.title,
                                          [&](const std::string& id, const std::string& uti) {
                                              // Rendering calls back here for each attachment in
                                              // the text; an identifier the store did not return
                                              // produces no output. The names of copied files
                                              // reach the caller through `copied`.
                                              const auto found = attachments.find(id);
                                              if (found == attachments.end()) return Output::none();
                                              return output(found->second, uti, depth, copied);
                                          });
    }

    void write(const std::string& markdown, const std::string& path, const Note& note) {
        // An identical file is neither rewritten nor counted, though its mode and time are still
        // set again below.
        if (!sameBytes(path, markdown)) {
            makeDirectories(path.substr(0, path.rfind('/')), 0755);
            AtomicFile::write(path, markdown, 0644, AtomicFile::Durability::rebuildable);
            ++exporter.activity_.notesWritten;
        }
        // Read-only for everyone, since the next change of the note would overwrite an edit made
        // here.
        if (::chmod(path.c_str(), 0444) != 0) throwErrno("chmod", path);
        // Comes after the write, which would reset the time. A note without a positive date keeps
        // the time of writing.
        if (note.modifiedAt > 0) setModificationTime(path, timeOf(note.modifiedAt));
    }
};

namespace {

// Removes the folders below `mirror` that hold nothing, deepest first. Top-level hidden entries
// (the attachments and the manifest) are never looked into.
std::int64_t removeEmptyDirectories(const std::string& mirror) {
    // Collects folders with an explicit stack of paths relative to the mirror; the empty string
    // stands for the mirror itself, which is not added to the list and so is not removed.
    std::vector<std::string> folders;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        const std::string base = relative.empty() ? mirror : mirror + "/" + relative;
        for (const std::string& name : AppleNotesStore::sortedNames(base)) {
            const std::string child = relative.empty() ? name : relative + "/" + name;
            // `child` is the path from the mirror, so this tests its first component only: ".x" is
            // skipped, while "a/.x" is examined.
            if (child.starts_with(".")) continue;
            if (!isDirectory(mirror + "/" + child)) continue;
            folders.push_back(mirror + "/" + child);
            pending.push_back(child);
        }
    }
    // A folder's path is longer than its parent's by at least a slash and a name, so sorting by
    // length puts children before parents. Empty "a/b/c" therefore goes first, which empties "a/b"
    // and then "a" within the same run.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return unicode::graphemeCount(a) > unicode::graphemeCount(b);
    });
    std::int64_t removed = 0;
    for (const std::string& folder : folders) {
        bool failed = false;
        // A listing that failed also comes back without names, hence the flag. rmdir refuses a
        // folder that gained content in the meantime.
        if (AppleNotesStore::sortedNames(folder, &failed).empty() && !failed && ::rmdir(folder.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

AppleNotesReport AppleNotesExporter::exportFrom(AppleNotesStore& store) {
    activity_ = {};
    Pass pass{*this, store, mirror_, mirror_ + "/" + AppleNotesMirror::attachmentsFolderName, {}};
    // Creates the mirror as well, being its parent. The chmod calls that follow are needed because
    // mkdir leaves the mode of an existing folder alone.
    makeDirectories(pass.attachmentsFolder, 0700);
    ::chmod(pass.attachmentsFolder.c_str(), 0700);
    ::chmod(mirror_.c_str(), 0700);

    std::vector<Note> unlocked;
    AppleNotesReport report;
    // Locked notes are only counted. Because they get no entry in the new manifest, a file
    // exported before the note was locked is removed by the clean-up.
    for (Note& note : store.notes()) {
        if (note.isLocked)
            ++report.locked;
        else
            unlocked.push_back(std::move(note));
    }
    std::set<std::string> accounts;
    for (const Note& note : unlocked)
        if (note.accountID) accounts.insert(*note.accountID);
    // A folder level per account appears only with two or more accounts among the unlocked notes.
    // When that changes, the notes' paths change too, so the manifest check fails and they are
    // written at the new place.
    const bool accountLevel = accounts.size() >= 2;
    // Filled completely before any note is rendered, since a note may link to one that comes later
    // in the list.
    for (const Note& note : unlocked)
        pass.titles.try_emplace(note.id, note.title, fileStem(note));

    const AppleNotesMirror::Manifest old = AppleNotesMirror::Manifest::load(mirror_);
    AppleNotesMirror::Manifest manifest;
    manifest.version = AppleNotesMirror::Manifest::currentVersion;

    for (const Note& note : unlocked) {
        std::vector<std::string> components;
        if (accountLevel) components.push_back(cleanedComponent(note.accountName.value_or("备忘录")));
        for (const std::string& folder : note.folders)
            components.push_back(cleanedComponent(folder));
        // With account "A" and folder "B" this gives "A/B/stem.md", and the two components are the
        // depth passed to the rendering.
        std::string relative;
        for (const std::string& component : components)
            relative += component + "/";
        relative += fileStem(note) + ".md";
        const std::string path = mirror_ + "/" + relative;

        // A manifest of another version is not used to skip work, so every note is rendered again;
        // its paths still serve the clean-up below.
        if (old.version == AppleNotesMirror::Manifest::currentVersion) {
            const auto entry = old.notes.find(note.id);
            if (entry != old.notes.end() && entry->second.path == relative &&
                entry->second.modifiedAt == note.modifiedAt && statOf(path)) {
                // The old entry is carried over with its attachment names; otherwise the clean-up
                // would delete files an unchanged note still shows.
                manifest.notes.insert_or_assign(note.id, entry->second);
                continue;
            }
        }
        std::vector<std::string> copied;
        std::optional<std::string> markdown = pass.markdown(note, components.size(), copied);
        // A note that cannot be decoded is still written, with its title and the store's snippet,
        // and is counted separately.
        if (!markdown) {
            ++report.unreadable;
            copied.clear();
            markdown = "# " + note.title + "\n\n" + note.snippet + "\n";
        }
        pass.write(*markdown, path, note);
        manifest.notes.insert_or_assign(
            note.id,
            AppleNotesMirror::Manifest::Entry{relative, note.modifiedAt, note.accountID, std::move(copied)});
    }
    // Includes the unreadable notes but not the locked ones.
    report.notes = static_cast<std::int64_t>(unlocked.size());

    std::set<std::string> kept;
    std::set<std::string> referenced;
    for (const auto& [id, entry] : manifest.notes) {
        kept.insert(entry.path);
        referenced.insert(entry.attachments.begin(), entry.attachments.end());
    }
    // Compared by path, not by identifier: a moved note loses its old file, while a path now used
    // by another note is kept. The containment check matters because the paths come from a file on
    // disk and lead to deletion.
    for (const auto& [id, entry] : old.notes)
        if (!kept.contains(entry.path) && isContainedPath(entry.path) &&
            removeQuietly(mirror_ + "/" + entry.path))
            ++activity_.removed;
    // Goes by what the folder really holds, so copies absent from the old manifest, such as those
    // of an interrupted pass, are removed too.
    for (const std::string& name : AppleNotesStore::sortedNames(pass.attachmentsFolder))
        if (!referenced.contains(name) && removeTree(pass.attachmentsFolder + "/" + name))
            ++activity_.removed;
    // Runs after the note files are removed, since that is what leaves folders empty.
    activity_.removed += removeEmptyDirectories(mirror_);

    // If a pass stops before this point, the old manifest may list files already deleted; the next
    // pass finds them missing and renders those notes again.
    AtomicFile::write(mirror_ + "/" + AppleNotesMirror::Manifest::fileName, manifest.encoded(), 0644,
                      AtomicFile::Durability::rebuildable);
    return report;
}

} // namespace quillet
