// Showing a document: its file read within the size limit and prepared off the main thread,
// the page loaded with it (live when it is being edited), reloads after outside changes, the
// comparison of two versions, and the diagrams of a page that has some (their script loaded
// into the page the first time).
#include "MarkdownRendering/DiffHTML.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownText/TextDecoding.hpp"
#include "Platform/SystemErrorText.hpp"
#include "Reader/AppLink.hpp"
#include "Reader/LocalAssetSchemeHandler.hpp"
#include "Reader/ReaderController.hpp"
#include "Reader/ReaderLog.hpp"
#include "Reader/ReaderPage.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LocalFilePath.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QWebEngineScript>
#include <cerrno>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet {

namespace {

using ReaderLog::logger;
using ReaderLog::text;

ReaderError unreadable(int error) {
    return ReaderError::unreadable(SystemErrorText::forCode(error));
}

// The bytes of a file shown or embedded, read no further than one byte past `limit` (a file may
// grow while it is read) and never memory-mapped: other programs rewrite shown files in place
// (truncate, then write), and a mapped page past the new end would kill the process when read.
// The path is the file system's bytes, not necessarily UTF-8.
std::variant<std::string, ReaderError> readAtMost(const std::string& path, std::int64_t limit) {
    if (path.empty() || path.find('\0') != std::string::npos) return unreadable(ENOENT);
    // Non-blocking, so that a named pipe with a document's name does not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unreadable(errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        ::close(fd);
        return unreadable(error);
    }
    if (info.st_size > limit) {
        ::close(fd);
        return ReaderError::tooLarge(info.st_size);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    while (static_cast<std::int64_t>(bytes.size()) <= limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return unreadable(error);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (static_cast<std::int64_t>(bytes.size()) > limit)
        return ReaderError::tooLarge(static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

} // namespace

// Showing --------------------------------------------------------------------------------------

void ReaderController::show(const DocumentRecord& record, const LinkTargetIndex& links,
                            const std::optional<std::string>& findText,
                            const std::optional<std::string>& anchor, std::optional<std::int64_t> line) {
    int generation = ++generation_;
    closeLinkSuggestions();
    setDocument(record);
    lastLinks_ = links;
    setState(State::loading);
    setComparisonTitle(std::nullopt);
    setFindBarVisible(false);
    setFormatState({});
    live_.reset();
    (void)runShow(record, links, generation, findText, anchor, line);
}

RenderOptions ReaderController::renderOptions(const DocumentRecord& record, const LinkTargetIndex& links,
                                              bool highlightCode) {
    RenderOptions options(record.url(), highlightCode,
                          [](const std::string& url) { return LocalAssetSchemeHandler::source(url); });
    options.tagLink = [](const std::string& tag) { return AppLink::url("tag", {{"name", tag}}); };
    auto id = std::to_string(record.id);
    options.newNoteLink = [id](const WikiLink& link) {
        return AppLink::url("new", {{"from", id}, {"title", link.target}});
    };
    auto path = record.path;
    auto project = record.projectRoot;
    options.resolveWikiLink = [links, path, project](const WikiLink& link) -> std::optional<std::string> {
        auto found = links.resolve(link, path, project);
        if (!found) return std::nullopt;
        return LocalFilePath::url(found->path).toString(QUrl::FullyEncoded).toStdString();
    };
    options.loadNote = [](const std::string& url) -> std::optional<std::string> {
        auto read =
            readAtMost(LocalFilePath::path(QUrl(QString::fromStdString(url))), maximumHighlightedBytes);
        auto* bytes = std::get_if<std::string>(&read);
        if (!bytes) return std::nullopt;
        return TextDecoding::decode(*bytes);
    };
    return options;
}

ReaderController::PrepareResult ReaderController::prepareNow(const DocumentRecord& record,
                                                             const LinkTargetIndex& links,
                                                             const std::optional<std::string>& text) {
    auto read = readAtMost(record.path, maximumShownBytes);
    if (auto* error = std::get_if<ReaderError>(&read)) return *error;
    const auto& bytes = std::get<std::string>(read);
    auto size = static_cast<std::int64_t>(bytes.size());
    auto loaded = DocumentWriter::loadData(bytes);
    if (!loaded) return ReaderError::binary();
    if (text) loaded->text = *text;

    Prepared prepared;
    prepared.options = renderOptions(record, links, size <= maximumHighlightedBytes);
    prepared.cache = std::make_shared<LiveRenderCache>();
    prepared.rendering = MarkdownRenderer::renderLive(loaded->text, prepared.options, prepared.cache.get());
    // Read-only: a file only listed (not on this machine), a text too long to edit in the page,
    // a text whose bytes could not all be decoded (saving it would replace them), or a file the
    // user may not write.
    auto units = QString::fromStdString(loaded->text).size();
    prepared.isEditable = !record.isPlaceholder && units <= maximumEditableUnits && !loaded->format.isLossy &&
                          ::access(record.path.c_str(), W_OK) == 0;
    prepared.loaded = std::move(*loaded);
    return prepared;
}

QCoro::Task<ReaderController::PrepareResult> ReaderController::prepare(const DocumentRecord& record,
                                                                       const LinkTargetIndex& links,
                                                                       std::optional<std::string> text) {
    auto preparing = BackgroundCall::run(
        [record, links, text = std::move(text)] { return prepareNow(record, links, text); });
    auto outcome = co_await preparing;
    if (!outcome.ok()) co_return ReaderError::unreadable(outcome.error);
    co_return std::move(*outcome.value);
}

std::shared_ptr<LiveDocument> ReaderController::makeLive(const DocumentRecord& record, Prepared prepared) {
    auto live = makeLive(record, prepared.loaded, prepared.isEditable, prepared.options,
                         std::move(prepared.cache), std::move(prepared.rendering));
    QPointer<ReaderController> self(this);
    const LiveDocument* identity = live.get();
    live->onRendered = [self, identity](const LiveRendering& rendering,
                                        const std::vector<LiveBlock>& inserted) {
        if (self && self->live_.get() == identity) self->liveRendered(rendering, inserted);
    };
    return live;
}

void ReaderController::liveRendered(const LiveRendering& rendering, const std::vector<LiveBlock>& inserted) {
    setOutline(rendering.outline);
    setHasMath(rendering.hasMath);
    for (const auto& block : inserted)
        if (block.html.find("class=\"mermaid\"") != std::string::npos) {
            (void)renderMermaid();
            break;
        }
}

QCoro::Task<> ReaderController::runShow(DocumentRecord record, LinkTargetIndex links, int generation,
                                        std::optional<std::string> findText,
                                        std::optional<std::string> anchor, std::optional<std::int64_t> line) {
    QPointer<ReaderController> self(this);
    QElapsedTimer clock;
    clock.start();
    // The page is built afresh for a document that is being edited (after a renderer crash,
    // a comparison or an outside change): from the editor's text, or the next edit in the page
    // would hand the editor the disk's text and undo what is not saved yet.
    std::optional<std::string> editorText;
    if (editorFor)
        if (auto editor = editorFor(record.id)) editorText = editor->text();
    auto result = co_await prepare(record, links, editorText);
    if (!self || generation_ != generation) co_return;

    if (auto* error = std::get_if<ReaderError>(&result)) {
        setOutline({});
        renderedHash_.reset();
        setState(State::failed, error->message());
        if (!shellReady_) {
            (void)co_await waitForShell();
            if (!self || generation_ != generation) co_return;
        }
        (void)co_await callRender(QString());
        co_return;
    }
    auto& prepared = std::get<Prepared>(result);
    bool mermaid = prepared.rendering.hasMermaid;
    setOutline(prepared.rendering.outline);
    setHasMath(prepared.rendering.hasMath);
    renderedHash_ = record.contentHash;
    auto live = makeLive(record, std::move(prepared));

    if (!shellReady_) {
        (void)co_await waitForShell();
        if (!self || generation_ != generation) co_return;
    }
    bool shown = co_await callLoad(live);
    if (!self || generation_ != generation) co_return;
    // A selection asked for with the document (a new note's title) is made before the page
    // counts as ready: the keys typed from then on replace it, and none reach a page that has
    // no caret yet.
    bool selected = pendingSelection_ && pendingSelection_->first == record.id;
    if (selected) {
        auto range = pendingSelection_->second;
        pendingSelection_.reset();
        view_->setFocus();
        co_await selectInPage(range.first, range.first + range.second);
        if (!self || generation_ != generation) co_return;
    }
    setState(State::ready);
    logger().debug("打开文档耗时 %.1f ms", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (shown) logger().info("阅读器显示文档：%s", record.title.c_str());

    if (mermaid) {
        co_await renderMermaid();
        if (!self || generation_ != generation) co_return;
    }
    if (selected) co_return;
    if (anchor) {
        scrollTo(QString::fromStdString(*anchor));
    } else if (line) {
        scrollToLine(*line);
    } else if (findText) {
        setFindText(QString::fromStdString(*findText));
        co_await find(findText_, FindDirection::forward);
    }
}

void ReaderController::markMissing() {
    if (document_) setState(State::missing);
}

void ReaderController::update(const DocumentRecord& record) {
    if (document_ && document_->id == record.id) setDocument(record);
}

QCoro::Task<> ReaderController::reload(const DocumentRecord& record, const LinkTargetIndex& links) {
    if (!document_ || document_->id != record.id) co_return;
    setDocument(record);
    if (state_ == State::missing) setState(State::ready);
    if (renderedHash_ == record.contentHash) co_return;
    if (!comparisonTitle_ && live_ && live_->recordID() == record.id && state_ == State::ready) {
        co_await reloadInPlace(record);
        co_return;
    }
    show(record, links, std::nullopt, std::nullopt, std::nullopt);
}

QCoro::Task<> ReaderController::reloadInPlace(DocumentRecord record) {
    QPointer<ReaderController> self(this);
    auto before = live_;
    auto path = record.path;
    auto reading = BackgroundCall::run([path] { return DocumentWriter::load(path); });
    auto loaded = co_await reading;
    if (!self || !loaded.ok() || !*loaded.value) co_return;
    if (live_ != before) co_return;
    renderedHash_ = record.contentHash;
    auto& fresh = **loaded.value;
    live_->reload(fresh.text, fresh);
}

void ReaderController::clear() {
    ++generation_;
    closeLinkSuggestions();
    setComparisonTitle(std::nullopt);
    setHasMath(false);
    setFormatState({});
    live_.reset();
    setDocument(std::nullopt);
    setOutline({});
    renderedHash_.reset();
    setState(State::empty);
    // A shell still loading shows nothing anyway.
    if (shellReady_) (void)callRender(QString());
}

// Comparing ------------------------------------------------------------------------------------

void ReaderController::showComparison(const std::string& oldText, const std::string& newText,
                                      const std::string& title) {
    int generation = ++generation_;
    setComparisonTitle(title);
    setFindBarVisible(false);
    live_.reset();
    (void)renderComparison(oldText, newText, title, generation);
}

QCoro::Task<> ReaderController::renderComparison(std::string oldText, std::string newText, std::string title,
                                                 int generation) {
    QPointer<ReaderController> self(this);
    // Long texts take a while to compare: off the main thread. Anything that replaced the page
    // meanwhile wins.
    auto rendering =
        BackgroundCall::run([oldText = std::move(oldText), newText = std::move(newText),
                             title = std::move(title)] { return DiffHTML::render(oldText, newText, title); });
    auto html = co_await rendering;
    if (!self || generation_ != generation || !html.ok()) co_return;
    if (!co_await waitForShell() || !self || generation_ != generation) co_return;
    (void)co_await callRender(QString::fromStdString(*html.value));
}

void ReaderController::exitComparison(const LinkTargetIndex& links) {
    if (!comparisonTitle_ || !document_) return;
    show(*document_, links, std::nullopt, std::nullopt, std::nullopt);
}

// Diagrams -------------------------------------------------------------------------------------

QCoro::Task<> ReaderController::renderMermaid() {
    QPointer<ReaderController> self(this);
    if (!mermaidLoaded_) {
        QFile file(mermaidScript);
        if (!file.open(QIODevice::ReadOnly)) co_return;
        auto source = QString::fromUtf8(file.readAll()) + QStringLiteral("\n;true");
        auto promise = std::make_shared<QPromise<QVariant>>();
        promise->start();
        auto future = promise->future();
        // An evaluation that throws answers with no value; one that ran to the end with true.
        page_->runJavaScript(source, QWebEngineScript::ApplicationWorld, [promise](const QVariant& value) {
            promise->addResult(value);
            promise->finish();
        });
        auto value = co_await future;
        if (!self) co_return;
        if (value.typeId() != QMetaType::Bool || !value.toBool()) {
            logger().error("加载 Mermaid 失败：%s", "脚本没有运行完");
            co_return;
        }
        mermaidLoaded_ = true;
    }
    auto result = co_await callAsync(QStringLiteral("return await quillet.renderMermaid()"));
    if (!self) co_return;
    std::string storage;
    if (!result.succeeded)
        logger().error("画 Mermaid 图失败：%s", text(result.error, storage));
    else if (result.value.typeId() == QMetaType::QString)
        logger().error("Mermaid 图有错误：%s", text(result.value.toString(), storage));
}

} // namespace quillet
