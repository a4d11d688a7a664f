// The "quillet://" commands: open, search, tag, collection and new. Links in documents, other
// programs and web pages can all send them, so every parameter is read strictly and a path
// is indexed only when it names a Markdown file the reader could read.
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/CommandURL.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

namespace quillet {
namespace {

constexpr const char* notFoundNotice = "没有找到要打开的文档。";

std::string expandingTilde(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) return LibraryLocation::homeFolder() + path.substr(1);
    return path;
}

// Only what a scan could index: a regular Markdown file the reader takes. A FIFO would block
// the indexer, a device or a large file would be read whole, and any other file would leave
// through the command-line tool once it is in the index.
bool mayIndex(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return ScanRuleMatcher::isMarkdown(path) && status.st_size <= DocumentReader::maximumFileSize;
}

bool isBlankOrTab(char32_t character) {
    return character == U' ' || character == U'\t';
}

} // namespace

void AppModel::handle(const std::string& text) {
    auto url = CommandURL::parse(text);
    if (!url) return;
    const auto& host = url->host();
    if (phase_.kind == Phase::Kind::welcome && host != "new") setPhase(Phase::library());
    if (!host) return;
    if (*host == "open") {
        auto id = url->integer("id");
        (void)openCommand(id, id ? std::nullopt : url->value("path"), url->value("anchor"),
                          url->integer("line"));
    } else if (*host == "search") {
        setSearchMode(url->value("mode") == "semantic" ? SearchMode::semantic : searchMode_);
        setSearchText(url->value("q").value_or(""));
        setSearchFocusRequest(searchFocusRequest_ + 1);
        desktop_->activate();
    } else if (*host == "tag") {
        auto name = url->value("name");
        if (!name) return;
        auto wanted = unicode::lowercased(*name);
        for (const auto& tag : summary_.tags) {
            if (unicode::lowercased(tag.name) != wanted) continue;
            setSearchText("");
            setSidebarSelection(SidebarItem::tag(tag.id));
            return;
        }
        setSearchText("#" + *name);
        setSearchFocusRequest(searchFocusRequest_ + 1);
    } else if (*host == "collection") {
        auto id = url->integer("id");
        if (!id) return;
        for (const auto& collection : summary_.collections) {
            if (collection.id != *id) continue;
            setSearchText("");
            setSidebarSelection(SidebarItem::collection(*id));
            return;
        }
    } else if (*host == "new") {
        auto title = std::string(unicode::trimmed(url->value("title").value_or(""), isBlankOrTab));
        (void)newCommand(std::move(title), url->integer("from"));
    }
}

QCoro::Task<> AppModel::openCommand(std::optional<std::int64_t> id, std::optional<std::string> path,
                                    std::optional<std::string> anchor, std::optional<std::int64_t> line) {
    QPointer<AppModel> self(this);
    auto service = service_;
    if (!service) co_return;
    if (!id && !path) {
        setNotice(std::string(notFoundNotice), NoticeKind::refusal);
        co_return;
    }
    auto lookup = BackgroundCall::run([service, id, path]() -> std::optional<DocumentRecord> {
        std::optional<DocumentRecord> found;
        if (id) {
            try {
                found = service->queries([&](LibraryQueries& queries) { return queries.document(*id); });
            } catch (const std::exception&) {
            }
            return found;
        }
        auto expanded = expandingTilde(*path);
        try {
            found = service->queries([&](LibraryQueries& queries) { return queries.document(expanded); });
        } catch (const std::exception&) {
        }
        if (!found && mayIndex(expanded)) found = service->openFile(expanded);
        return found;
    });
    auto found = co_await lookup;
    if (!self) co_return;
    if (!found.ok() || !*found.value) {
        setNotice(std::string(notFoundNotice), NoticeKind::refusal);
        co_return;
    }
    reveal(**found.value, std::move(anchor), line);
    desktop_->activate();
}

QCoro::Task<> AppModel::newCommand(std::string title, std::optional<std::int64_t> from) {
    QPointer<AppModel> self(this);
    std::optional<DocumentRecord> beside;
    if (auto service = service_; from && service) {
        auto id = *from;
        auto lookup =
            BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.document(id); });
        auto found = co_await lookup;
        if (!self) co_return;
        if (found.ok()) beside = *found.value;
    }
    requestNewNote(title.empty() ? std::string("未命名") : std::move(title), beside);
    desktop_->activate();
}

void AppModel::requestNewNote(std::string title, const std::optional<DocumentRecord>& nextTo) {
    NewNoteRequest request;
    std::filesystem::path folder = nextTo ? std::filesystem::path(nextTo->path).parent_path()
                                          : std::filesystem::path(Preferences::newNoteFolder());
    // A link's target may name folders ("子目录/计划"): the note goes into them under the last
    // name, where the link looks for it, whether it is made from the page or the links panel;
    // when the linking document's folder already ends with them, the note goes beside it.
    // A target that would leave the folder ("..", an absolute path) or names no note keeps its
    // whole text as the title.
    if (const auto slash = title.rfind('/'); slash != std::string::npos) {
        std::filesystem::path below;
        bool plain = true;
        for (const std::string_view piece : SplitPieces(std::string_view(title.data(), slash), '/')) {
            const std::string part(unicode::trimmed(piece));
            plain = !part.empty() && part != "." && part != "..";
            below /= part;
            if (!plain) break;
        }
        const std::string last(unicode::trimmed(std::string_view(title).substr(slash + 1)));
        if (plain && !last.empty()) {
            // Folders the linking document already stands in are not made again inside it.
            const bool beside = [&] {
                auto inner = folder.end();
                for (auto part = below.end(); part != below.begin();) {
                    if (inner == folder.begin() || *--part != *--inner) return false;
                }
                return true;
            }();
            if (!beside) folder /= below;
            title = last;
        }
    }
    request.title = std::move(title);
    request.directory = folder.string();
    setNewNoteRequest(std::move(request));
}

} // namespace quillet
