// The import queue and the import run. Files and web links handed in are filtered, keyed and
// queued as batches; one drain task runs the batches strictly one after another. A key stays
// reserved from its enqueue until its batch has run, so the same file or link handed in again
// meanwhile is dropped. A run converts files one at a time off the main thread, indexes
// Markdown files where they lie, clips links three at a time and handles them in input order,
// asks about earlier imports, then files the documents under the batch's target, shows them
// and posts one summary notice.
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"
#include "DocumentImport/Web/WebLink.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Platform/SystemErrorText.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/TildePath.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <future>
#include <limits>
#include <plist/plist.h>
#include <qcoro/qcorofuture.h>
#include <system_error>

namespace quillet {
namespace {

std::string quotedName(const std::string& name) {
    return "“" + name + "”";
}

std::string fileName(const QUrl& file) {
    return QFileInfo(file.toLocalFile()).fileName().toStdString();
}

// Goes through the percent-encoded form, so the parser sees plain ASCII text. No value means the
// parser refused the link, and callers need their own fallback.
std::optional<Url> toUrl(const QUrl& url) {
    return Url::parse(url.toString(QUrl::FullyEncoded).toStdString());
}

QUrl toQUrl(const Url& url) {
    return QUrl::fromEncoded(QByteArray::fromStdString(url.string()));
}

std::string linkLabel(const QUrl& link) {
    auto url = toUrl(link);
    return url ? WebLink::displayName(*url) : link.toString().toStdString();
}

// Takes what follows the last dot, in lower case: "Notes.v2.MD" gives "md", and a name without a
// dot gives an empty string.
std::string lowerExtension(const QString& path) {
    return QFileInfo(path).suffix().toLower().toStdString();
}

const WebFetcher& webFetcher() {
    // Made on first use and kept for the life of the process.
    static const WebFetcher fetcher(WebFetcher::makeSession());
    return fetcher;
}

// What the page loader renders, asked from a clipping worker: the request hops to the main
// thread and the worker waits for the answer. A request the application never served (it is
// quitting) gives nothing.
ImportTools::RenderPage
renderPage(std::function<void(const Url&, std::function<void(std::optional<std::string>)>)> loader) {
    return [loader = std::move(loader)](const Url& page) -> std::optional<std::string> {
        if (!loader) return std::nullopt;
        auto* application = QCoreApplication::instance();
        if (!application) return std::nullopt;
        // Shared because the queued functor and the loader's callback both need the promise, and
        // std::function requires copyable captures. Sharing also ends the wait when nobody
        // answers: once the last copy is destroyed unfulfilled, the future throws broken_promise.
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto rendered = answer->get_future();
        QMetaObject::invokeMethod(
            application,
            [loader, page, answer] {
                // A second set_value on the same promise would throw, so a loader that calls back
                // twice has its later answer ignored.
                auto once = std::make_shared<std::once_flag>();
                loader(page, [answer, once](std::optional<std::string> html) {
                    std::call_once(*once, [&] { answer->set_value(std::move(html)); });
                });
            },
            Qt::QueuedConnection);
        try {
            // Blocks until the main thread has served the request. Called on the main thread
            // itself, it would wait for an event that this very wait keeps from running.
            return rendered.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    };
}

// The summary sentence, then at most eight lines and how many more there were.
std::string summaryText(const std::vector<std::int64_t>& ids, const std::vector<std::string>& lines) {
    // With 10 lines, the first 8 are shown and the closing line says 2 more; with exactly 8, there
    // is no closing line.
    std::string text = ids.empty() ? "没有导入任何文档。" : "导入了 " + std::to_string(ids.size()) + " 篇。";
    for (std::size_t n = 0; n < lines.size() && n < 8; ++n)
        text += "\n" + lines[n];
    if (lines.size() >= 9) text += "\n还有 " + std::to_string(lines.size() - 8) + " 条。";
    return text;
}

// Joins name, reason and hint into one sentence without separators, so reason has to return a
// predicate that reads on from the quoted name, and hint may be empty.
std::string failureLine(const std::string& name, const std::exception_ptr& error) {
    return quotedName(name) + AppModel::reason(error) + "，没有导入。" + AppModel::hint(error);
}

// The system's errors in the user's language; the library's texts are Chinese, the C library's
// are not.
std::string fileErrorDescription(const std::error_code& code) {
    return SystemErrorText::forError(code);
}

// How one item is written after the duplicate rule.
struct Placement {
    enum class Kind { writeNew, replace, skip };
    // The default value means a new note, which is why decide can return empty braces for it.
    Kind kind = Kind::writeNew;
    // Set for a replacement only. It is passed on to the service as is, and no value there goes
    // with writing a new note.
    std::optional<std::string> replacing;
};

} // namespace

// --- what comes in -------------------------------------------------------------------------------

std::optional<QUrl> AppModel::webLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto link = WebLink::web(url.toString(QUrl::FullyEncoded).toStdString());
    if (!link) return std::nullopt;
    return toQUrl(*link);
}

// Cleaning is purely textual: "/a/./b//c.md" and "/a/b/c.md" share a key, while a symbolic link
// and its target do not. The prefix keeps file keys apart from link keys in the shared set.
std::string AppModel::fileKey(const QUrl& file) {
    return "file:" + QDir::cleanPath(file.toLocalFile()).toStdString();
}

// Built from the normalized link, so spellings that normalize alike are queued once. A link that
// cannot be parsed is keyed by its raw text.
std::string AppModel::linkKey(const QUrl& link) {
    auto url = toUrl(link);
    return "link:" + (url ? WebLink::normalized(*url).string() : link.toString().toStdString());
}

// Reads the address out of a bookmark file. No value covers both other kinds of file and bookmarks
// without a usable web link; importFiles then treats the file as an ordinary candidate.
std::optional<QUrl> AppModel::bookmarkLink(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    const std::string extension = lowerExtension(path);
    if (extension != "webloc" && extension != "url") return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();

    std::string address;
    if (extension == "webloc") {
        // Property lists in either form; anything but a dictionary with a string "URL" is none.
        if (bytes.isEmpty() || bytes.size() > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        plist_t root = nullptr;
        plist_from_memory(bytes.constData(), static_cast<std::uint32_t>(bytes.size()), &root);
        if (!root) return std::nullopt;
        // Frees the whole tree on every return below. The item fetched from the dictionary belongs
        // to that tree and must not be freed separately.
        std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
        if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
        plist_t value = plist_dict_get_item(root, "URL");
        if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
        // The library allocates this string for the caller, so it is copied into the address and
        // then freed here.
        char* text = nullptr;
        plist_get_string_val(value, &text);
        if (!text) return std::nullopt;
        address = text;
        std::free(text);
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The conversion to QString is what runs the decoding, so the error check has to come
        // after it. A file that is not valid UTF-8 gives no link at all.
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) return std::nullopt;
        static const QRegularExpression breaks(QStringLiteral("[\n\v\f\r\u0085\u2028\u2029]"));
        const QStringList lines = text.split(breaks, Qt::SkipEmptyParts);
        // The first line beginning with exactly "URL=" wins. A line such as "BASEURL=..." does not
        // match, because the test is on the start of the line; the four matched characters are cut
        // off below.
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [](const QString& candidate) { return candidate.startsWith("URL="); });
        if (line == lines.end()) return std::nullopt;
        address = line->mid(4).toStdString();
    }
    auto parsed = Url::parse(address);
    // An address without a scheme is refused here rather than left to be completed into a web
    // link.
    if (!parsed || !parsed->scheme) return std::nullopt;
    auto link = WebLink::web(*parsed);
    if (!link) return std::nullopt;
    return toQUrl(*link);
}

// Sorts local paths into folders, importable files and a count of files over the limit. Other
// URLs, repeated paths and unsupported types drop out silently.
AppModel::ImportableFiles AppModel::importableFiles(const std::vector<QUrl>& urls) const {
    ImportableFiles split;
    std::set<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = QDir::cleanPath(url.toLocalFile());
        // Catches repeats within this one call, before they can use up the limit. Repeats across
        // calls are caught later by the keys in enqueue.
        if (!seen.insert(path).second) continue;
        // Decided by the extension alone, so a directory such as "Letter.rtfd" passes when the
        // converter lists "rtfd", and is then kept from being taken for a folder.
        const bool convertible = importTools_.converter.canConvert(path.toStdString());
        // A package the converter reads (rich text with attachments) counts as a file.
        if (QFileInfo(path).isDir() && !convertible) {
            split.folders.push_back(url);
            continue;
        }
        if (!convertible && !ScanRuleMatcher::isMarkdown(path.toStdString())) continue;
        // Only files that would be taken count towards the limit. With two more than the limit,
        // the last two in input order are left out and leftOut is 2.
        if (split.files.size() < importFileLimit) {
            split.files.push_back(url);
        } else {
            ++split.leftOut;
        }
    }
    return split;
}

// Names at most three folders: three are listed as they are, and a fourth adds only the closing
// "等".
std::string AppModel::folderNotice(const std::vector<QUrl>& folders) {
    std::string names;
    for (std::size_t n = 0; n < folders.size() && n < 3; ++n) {
        if (n > 0) names += "、";
        names += quotedName(QFileInfo(QDir::cleanPath(folders[n].toLocalFile())).fileName().toStdString());
    }
    if (folders.size() >= 4) names += " 等";
    return names + "是文件夹，没有导入。请打开文件夹选中里面的文件再导入。";
}

// The result tells whether the input was dealt with, not whether something was imported. It is
// true when a batch went to the queue, even if enqueue then drops its items as repeats, and true
// when folders were refused with a notice. False means nothing usable came in, on which
// pasteIntoList beeps.
bool AppModel::importFiles(const std::vector<QUrl>& urls, const std::optional<SidebarItem>& target) {
    ImportBatch batch;
    batch.target = target;
    // Web URLs are collected first, so they come before links read from bookmark files whatever
    // the input order.
    for (const QUrl& url : urls)
        if (auto link = webLink(url)) batch.links.push_back(*link);
    std::vector<QUrl> candidates;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        if (auto link = bookmarkLink(url)) {
            batch.links.push_back(*link);
        } else {
            candidates.push_back(url);
        }
    }
    auto split = importableFiles(candidates);
    batch.files = std::move(split.files);
    batch.folders = std::move(split.folders);
    batch.filesLeftOut = split.leftOut;
    // With something to import, refused folders travel in the batch and are named in its final
    // summary. Only input with nothing but folders gets the notice at once.
    if (!batch.files.empty() || !batch.links.empty()) {
        enqueue(std::move(batch));
        return true;
    }
    if (batch.folders.empty()) return false;
    setNotice(folderNotice(batch.folders), NoticeKind::refusal);
    return true;
}

void AppModel::showImportPanel() {
    using Kind = SidebarItem::Kind;
    std::string place = "全部文档";
    if (sidebarSelection_) {
        auto kind = sidebarSelection_->kind();
        // Only these selections get their own title, since a run can file documents under them.
        // For any other selection the panel names all documents.
        if (kind == Kind::tag || kind == Kind::collection || kind == Kind::project || kind == Kind::starred)
            place = title(*sidebarSelection_);
    }
    // Markdown first, then one filter per kind the converter reads.
    static const std::vector<Desktop::FileKind> convertible{
        {"Word 文档", {"docx", "docm", "dotx", "dotm", "doc", "wordml"}},
        {"OpenDocument 文本", {"odt"}},
        {"RTF 文档", {"rtf", "rtfd"}},
        {"网页", {"html", "htm", "xhtml", "webarchive"}},
        {"纯文本", {"txt", "text"}},
        {"表格", {"csv", "tsv"}},
    };
    std::vector<Desktop::FileKind> kinds{
        {"Markdown", {"md", "markdown", "mdown", "mkd", "mkdn", "mdwn", "mdc"}}};
    for (const auto& kind : convertible) {
        Desktop::FileKind offered{kind.title, {}};
        // Offers just the extensions the converter really has, and a group left empty is not
        // shown. With an empty extension set only the Markdown filter remains.
        for (const auto& extension : kind.extensions)
            if (importTools_.converter.extensions.contains(extension))
                offered.extensions.push_back(extension);
        if (!offered.extensions.empty()) kinds.push_back(std::move(offered));
    }
    auto chosen = desktop_->chooseFilesToImport("导入到“" + place + "”", kinds);
    if (chosen.empty()) return;
    (void)importFiles(chosen, sidebarSelection_);
}

void AppModel::pasteIntoList() {
    auto board = desktop_->pasteboard();
    std::vector<QUrl> urls = board.urls;
    // The same link is often on the pasteboard both as a URL and as text, so the exact repeat is
    // skipped here. A differently spelled one is caught by its key in enqueue.
    for (const Url& found : WebLink::links(board.text)) {
        QUrl link = toQUrl(found);
        if (std::find(urls.begin(), urls.end(), link) == urls.end()) urls.push_back(link);
    }
    if (!urls.empty() && importFiles(urls, sidebarSelection_)) return;
    desktop_->beep();
}

// --- the queue ---------------------------------------------------------------------------------------

void AppModel::enqueue(ImportBatch batch) {
    // Rebuilt item by item, so that the queued batch holds only what is not already waiting or
    // running.
    ImportBatch kept;
    kept.folders = std::move(batch.folders);
    kept.target = std::move(batch.target);
    kept.filesLeftOut = batch.filesLeftOut;
    for (const QUrl& file : batch.files) {
        auto key = fileKey(file);
        // The insertion both tests and reserves the key. Only keys reserved here enter the batch's
        // own set, so the drain later releases this batch's keys and not those of another.
        if (!importKeys_.insert(key).second) continue;
        kept.keys.insert(key);
        kept.files.push_back(file);
    }
    for (const QUrl& link : batch.links) {
        auto key = linkKey(link);
        if (!importKeys_.insert(key).second) continue;
        kept.keys.insert(key);
        kept.links.push_back(link);
    }
    const auto added = static_cast<std::int64_t>(kept.files.size() + kept.links.size());
    // A batch whose items were all repeats ends here. One with folders still goes on, because its
    // summary has to name them.
    if (added == 0 && kept.folders.empty()) return;
    importQueue_.push_back(std::move(kept));
    if (importProgress_) {
        auto progress = *importProgress_;
        // Work joining a running import raises the total and leaves the done count alone: 2 of 5
        // becomes 2 of 8 when three items are added.
        progress.total += added;
        setImportProgress(progress);
    }
    // A drain already posted or running takes the new batch from the queue itself. Starting a
    // second one would break the rule of one batch at a time.
    if (importTask_.isSet()) return;
    std::int64_t total = 0;
    for (const auto& queued : importQueue_)
        total += static_cast<std::int64_t>(queued.files.size() + queued.links.size());
    setImportProgress(ImportProgress{total, 0, {}});
    // The drain starts from the event loop, never inside the caller (a drop handler must not
    // run the duplicate question's modal loop).
    auto token = importTask_.replace();
    QPointer<AppModel> self(this);
    // The model is the context object, so the posted call is dropped if the model is destroyed
    // first. The task was already replaced by then, so further calls before the drain starts do
    // not post another.
    QMetaObject::invokeMethod(
        this, [self, token] { (void)self->drainImportQueue(token); }, Qt::QueuedConnection);
}

// Cancelling is cooperative. The drain clears progress and keys itself once the running batch has
// noticed the token, so they are left alone here; only without a task is the progress cleared
// directly.
void AppModel::stopImports() {
    importQueue_.clear();
    if (importTask_.token) {
        importTask_.token->cancel();
    } else {
        setImportProgress(std::nullopt);
    }
}

QCoro::Task<> AppModel::drainImportQueue(TaskCancellation token) {
    QPointer<AppModel> self(this);
    // Counted anew, because the queue may have grown or been cleared between the posting of the
    // drain and its start.
    std::int64_t total = 0;
    for (const auto& queued : importQueue_)
        total += static_cast<std::int64_t>(queued.files.size() + queued.links.size());
    setImportProgress(ImportProgress{total, 0, {}});
    while (!importQueue_.empty() && !token.isCancelled()) {
        ImportBatch batch = std::move(importQueue_.front());
        importQueue_.pop_front();
        // Copied before the batch is moved into the run, since they are needed after it has ended.
        auto keys = batch.keys;
        auto running = runImport(std::move(batch), token);
        co_await running;
        // The wait may outlast the model. Every member used below belongs to it, so this check
        // must come first.
        if (!self) co_return;
        for (const auto& key : keys)
            importKeys_.erase(key);
    }
    // After a stop, batches that never ran still have their keys reserved. Without clearing them,
    // those files and links would be refused as repeats when handed in again.
    importQueue_.clear();
    importKeys_.clear();
    setImportProgress(std::nullopt);
    importTask_.token.reset();
}

// --- per item ---------------------------------------------------------------------------------------

AppModel::DuplicateAnswer AppModel::askAboutDuplicate(const std::string& name, const PreviousImport& previous,
                                                      ImportedFrom from, bool othersLeft) {
    const std::string source = from == ImportedFrom::link ? "原文" : "原件";
    Desktop::Question question;
    question.message = name + "导入过";
    // Runs parallel to the question's buttons: the answer's index is looked up here, so both lists
    // must keep the same order and length in each branch.
    std::vector<DuplicateChoice> choices;
    if (previous.isNoteModified) {
        // A note edited since its import gets no update button, so here button 0 means keep both,
        // while in the other branch it means update.
        question.informativeText = "那篇导入后改过，只能另存一篇。";
        question.buttons = {"另存一篇", "跳过"};
        choices = {DuplicateChoice::keepBoth, DuplicateChoice::skip};
    } else {
        question.informativeText =
            previous.isSourceChanged ? "上次导入后" + source + "改过。" : source + "和上次导入时一样。";
        question.buttons = {"更新那篇", "另存一篇", "跳过"};
        choices = {DuplicateChoice::update, DuplicateChoice::keepBoth, DuplicateChoice::skip};
    }
    if (othersLeft) question.suppression = "其余导入过的也这样处理";
    auto answer = desktop_->ask(question);
    DuplicateAnswer result;
    // An index outside the list, such as -1, is not looked up and leaves the default choice of
    // DuplicateAnswer in place.
    if (answer.button >= 0 && static_cast<std::size_t>(answer.button) < choices.size())
        result.choice = choices[static_cast<std::size_t>(answer.button)];
    result.applyToRest = othersLeft && answer.suppressed;
    return result;
}

// Turns an exception into a predicate that follows a quoted name. The handlers run from specific
// to general: std::system_error derives from std::exception, so its handler must come first or its
// translated text would never be used.
std::string AppModel::reason(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
        return "出错（未知错误）";
    } catch (const ImportError& failure) {
        switch (failure.code()) {
        case ImportError::Code::unsupported:
            return "的格式不支持";
        case ImportError::Code::unreadable:
            return "已损坏或读不出来";
        case ImportError::Code::encrypted:
            return "有密码";
        case ImportError::Code::tooLarge:
            return "太大（超过 200 MB）";
        case ImportError::Code::empty:
            return "里面没有文字";
        default:
            return failure.errorDescription();
        }
    } catch (const DocumentWriter::WriteError& failure) {
        if (failure.code() == DocumentWriter::WriteError::conflict) return "对应的笔记刚被改过";
        if (failure.code() == DocumentWriter::WriteError::readOnly) return "对应的笔记是只读的";
        return std::string("出错（") + failure.what() + "）";
    } catch (const std::system_error& failure) {
        return "出错（" + fileErrorDescription(failure.code()) + "）";
    } catch (const std::exception& failure) {
        return std::string("出错（") + failure.what() + "）";
    } catch (...) {
        return "出错（未知错误）";
    }
}

// Gives advice only for the three failures where saving the page from a browser can help. Other
// errors, and a null pointer, yield an empty string that failureLine can append unchecked.
std::string AppModel::hint(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ImportError& failure) {
        auto code = failure.code();
        if (code == ImportError::Code::needsLogin || code == ImportError::Code::blocked ||
            code == ImportError::Code::noArticle)
            return "可以在浏览器里存为网页档案后拖进来。";
    } catch (...) {
    }
    return {};
}

// --- the run -----------------------------------------------------------------------------------------

// One batch's import, item by item: the files, then the links in groups fetched side by side,
// and at the end the summary. Main thread; it lives in `runImport`'s frame. Every step that
// waits returns false when the model went away meanwhile, and then nothing more of the model
// is touched.
namespace {

class ImportRun {
public:
    // How a group of links ended: all taken, stopped by a cancel midway, or the model gone.
    enum class GroupEnd { done, stopped, gone };

    // Members are initialized in the order they are declared, not as listed here. The folder and
    // the item total read batch_, so batch_ has to stay declared above them.
    ImportRun(AppModel& model, AppModel::ImportBatch batch, TaskCancellation token)
        : model_(model), self_(&model), service_(model.service()), batch_(std::move(batch)),
          token_(std::move(token)), folder_(targetFolder(batch_)), converter_(model.importTools().converter),
          clip_(model.importTools().clip), render_(renderPage(model.importTools().renderedPage)),
          itemTotal_(batch_.files.size() + batch_.links.size()) {}

    const AppModel::ImportBatch& batch() const { return batch_; }
    const std::vector<std::int64_t>& ids() const { return ids_; }
    const TaskCancellation& token() const { return token_; }

    // The reference points into batch_, whose lists stay untouched for the whole run, so it
    // remains valid across the waits inside.
    QCoro::Task<bool> importFile(const QUrl& file);
    QCoro::Task<GroupEnd> importLinkGroup(std::size_t first, std::size_t count);
    void finish();

private:
    using DuplicateChoice = AppModel::DuplicateChoice;

    static std::string targetFolder(const AppModel::ImportBatch& batch);
    void setCurrent(const std::string& name);
    void advance(const std::string& name);
    Placement decide(const std::optional<PreviousImport>& previous, const std::string& name,
                     AppModel::ImportedFrom from);
    QCoro::Task<bool> indexMarkdown(const std::string& path, const std::string& name);
    QCoro::Task<std::vector<Outcome<WebClip>>> fetchClips(std::size_t first, std::size_t count);
    QCoro::Task<bool> importClip(const QUrl& link, const Outcome<WebClip>& result);
    QCoro::Task<bool> record(QFuture<Outcome<DocumentRecord>> writing, std::string label, std::string name,
                             std::vector<std::string> warnings);

    // Usable only while self_ is not null. After every wait self_ is checked before the reference
    // is touched again.
    AppModel& model_;
    QPointer<AppModel> self_;
    // Shared ownership, so background calls can finish their work even if the model goes away.
    std::shared_ptr<LibraryService> service_;
    AppModel::ImportBatch batch_;
    TaskCancellation token_;
    std::string folder_;
    // The tools, taken once for the whole batch.
    ImportTools::Converter converter_;
    decltype(ImportTools::clip) clip_;
    ImportTools::RenderPage render_;
    std::vector<std::string> lines_;
    // In import order. The first one is what reveal looks up to bring the new documents into view.
    std::vector<std::int64_t> ids_;
    // The answer the user asked to apply to every later duplicate.
    std::optional<DuplicateChoice> standing_;
    std::size_t itemTotal_;
    std::size_t place_ = 0; // items begun so far
};

// Never into the Apple Notes mirror: a project inside it (compared by whole folder names)
// writes into the folder for new notes.
std::string ImportRun::targetFolder(const AppModel::ImportBatch& batch) {
    std::string folder = Preferences::newNoteFolder();
    // Only a project decides where notes are written. Tags, collections and the star use the
    // folder for new notes, and attach files the documents under them afterwards.
    if (batch.target && batch.target->kind() == SidebarItem::Kind::project && batch.target->projectRoot()) {
        const auto mirror = AppleNotesMirror::directory(LibraryLocation::homeFolder());
        const auto& root = *batch.target->projectRoot();
        if (!TildePath::isInside(QString::fromStdString(root), QString::fromStdString(mirror))) folder = root;
    }
    return folder;
}

void ImportRun::setCurrent(const std::string& name) {
    if (!model_.importProgress()) return;
    auto progress = *model_.importProgress();
    progress.current = name;
    model_.setImportProgress(progress);
}

// Called once on each path that completes an item, including skips and failures, so a run that is
// not stopped brings the done count up to the batch's size.
void ImportRun::advance(const std::string& name) {
    if (!model_.importProgress()) return;
    auto progress = *model_.importProgress();
    ++progress.done;
    progress.current = name;
    model_.setImportProgress(progress);
}

// Where an item imported before goes: the standing answer, or the user's for this one.
Placement ImportRun::decide(const std::optional<PreviousImport>& previous, const std::string& name,
                            AppModel::ImportedFrom from) {
    if (!previous) return {};
    DuplicateChoice choice;
    if (standing_) {
        choice = *standing_;
    } else {
        // The current item is already counted in place_, so the comparison asks whether another
        // follows. In a batch of three, the second item (2 < 3) offers to apply the answer to the
        // rest and the third (3 < 3) does not.
        auto answer = model_.askAboutDuplicate(name, *previous, from, place_ < itemTotal_);
        if (answer.applyToRest) standing_ = answer.choice;
        choice = answer.choice;
    }
    switch (choice) {
    case DuplicateChoice::skip:
        return {Placement::Kind::skip, std::nullopt};
    case DuplicateChoice::keepBoth:
        return {};
    // The question does not offer an update for an edited note, but a standing answer given for an
    // earlier item can still arrive here. It then falls back to writing a second note.
    case DuplicateChoice::update:
        // A note edited since its import is never overwritten.
        if (previous->isNoteModified) return {};
        return {Placement::Kind::replace, previous->note};
    }
    return {};
}

// A file the converter takes becomes a note (asking first about one imported before); any
// other is Markdown.
QCoro::Task<bool> ImportRun::importFile(const QUrl& file) {
    ++place_;
    const std::string name = fileName(file);
    const std::string path = QDir::cleanPath(file.toLocalFile()).toStdString();
    setCurrent(name);
    if (!converter_.canConvert(path)) {
        auto indexing = indexMarkdown(path, name);
        co_return co_await indexing;
    }
    // Looks in the folder this batch writes to, off the main thread. A lookup that fails counts as
    // no earlier import, so the file is written as a new note without a question.
    auto looking = BackgroundCall::run(
        [path, folder = folder_] { return LibraryService::previousImport(path, folder); });
    auto previous = co_await looking;
    if (!self_) co_return false;
    auto placement = decide(previous.ok() ? *previous.value : std::nullopt, quotedName(name),
                            AppModel::ImportedFrom::file);
    if (placement.kind == Placement::Kind::skip) {
        advance(name);
        co_return true;
    }
    // The function is copied into the call, so the worker needs nothing from this object. What it
    // throws comes back in the outcome and turns into a line of the summary.
    auto converting = BackgroundCall::run([convert = converter_.convert, path] {
        if (!convert) throw ImportError(ImportError::Code::unsupported);
        return convert(path);
    });
    auto converted = co_await converting;
    if (!self_) co_return false;
    // One bad file costs only itself: its reason is noted, progress moves on, and true lets the
    // run continue with the next item.
    if (!converted.ok()) {
        lines_.push_back(failureLine(name, converted.thrown));
        advance(name);
        co_return true;
    }
    auto writing = BackgroundCall::run(
        [service = service_, document = converted.value, path, folder = folder_, placement] {
            return service->importDocument(*document, path, folder, placement.replacing);
        });
    auto recording = record(std::move(writing), name, name, converted.value->warnings);
    co_return co_await recording;
}

// Markdown: indexed where it lies, never asked about.
QCoro::Task<bool> ImportRun::indexMarkdown(const std::string& path, const std::string& name) {
    auto indexing = BackgroundCall::run([service = service_, path] { return service->indexFile(path); });
    auto indexed = co_await indexing;
    if (!self_) co_return false;
    // Both the call and the record inside it must be there for an id to be kept. Progress moves on
    // either way.
    if (indexed.ok() && *indexed.value) ids_.push_back((*indexed.value)->id);
    advance(name);
    co_return true;
}

// Waits for an item's note to be written: its id and the warnings under the item's name, or
// the failure under its label.
QCoro::Task<bool> ImportRun::record(QFuture<Outcome<DocumentRecord>> writing, std::string label,
                                    std::string name, std::vector<std::string> warnings) {
    auto written = co_await writing;
    if (!self_) co_return false;
    if (!written.ok()) {
        // For a link the label is its display name and the name is the page's title; for a file
        // both are the file name.
        lines_.push_back(failureLine(label, written.thrown));
    } else {
        ids_.push_back(written.value->id);
        for (const auto& warning : warnings)
            lines_.push_back(quotedName(name) + "：" + warning + "。");
    }
    advance(label);
    co_return true;
}

// The group's clips run side by side; their results are taken in input order.
QCoro::Task<ImportRun::GroupEnd> ImportRun::importLinkGroup(std::size_t first, std::size_t count) {
    // The whole group is fetched at once, so the progress can name only its first link until the
    // results are in.
    setCurrent(linkLabel(batch_.links[first]));
    auto fetching = fetchClips(first, count);
    const std::vector<Outcome<WebClip>> results = co_await fetching;
    if (!self_) co_return GroupEnd::gone;
    for (std::size_t n = 0; n < count; ++n) {
        // Checked before each clip, so a stop between two of them keeps the notes already written
        // and drops the pages fetched but not yet handled.
        if (token_.isCancelled()) co_return GroupEnd::stopped;
        auto importing = importClip(batch_.links[first + n], results[n]);
        if (!co_await importing) co_return GroupEnd::gone;
    }
    co_return GroupEnd::done;
}

QCoro::Task<std::vector<Outcome<WebClip>>> ImportRun::fetchClips(std::size_t first, std::size_t count) {
    // All calls are started before the first is awaited, which is what makes them overlap.
    // Awaiting inside the starting loop would fetch one page after another.
    std::vector<QFuture<Outcome<WebClip>>> fetching;
    for (std::size_t n = 0; n < count; ++n) {
        auto link = toUrl(batch_.links[first + n]);
        fetching.push_back(BackgroundCall::run([clip = clip_, link, render = render_] {
            // A missing clipper or an unparsable link fails inside the worker, so it comes back as
            // an ordinary outcome and results keep one entry per link.
            if (!clip || !link) throw ImportError(ImportError::Code::unsupported);
            return clip(*link, webFetcher(), render, std::chrono::system_clock::now());
        }));
    }
    std::vector<Outcome<WebClip>> results;
    // Awaited in starting order, so a fast third page waits behind a slow first one and results[n]
    // still matches its link. Only locals are used here; the caller checks whether the model is
    // still there.
    for (auto& future : fetching) {
        auto result = co_await future;
        results.push_back(std::move(result));
    }
    co_return results;
}

// A fetched page becomes a note, asking first about one clipped before.
QCoro::Task<bool> ImportRun::importClip(const QUrl& link, const Outcome<WebClip>& result) {
    // Counted per link rather than per group, so the offer to apply an answer to the rest is right
    // in the middle of a group too.
    ++place_;
    const std::string label = linkLabel(link);
    if (!result.ok()) {
        lines_.push_back(failureLine(label, result.thrown));
        advance(label);
        co_return true;
    }
    auto clipped = result.value;
    // A page has no path to compare, so the earlier import is looked up by its link and content
    // hash. The hash comes with the clip, which is why the question follows the fetch.
    auto looking = BackgroundCall::run([clipped, folder = folder_] {
        return LibraryService::previousImport(clipped->link, clipped->contentHash, folder);
    });
    auto previous = co_await looking;
    if (!self_) co_return false;
    auto placement = decide(previous.ok() ? *previous.value : std::nullopt, quotedName(clipped->title),
                            AppModel::ImportedFrom::link);
    if (placement.kind == Placement::Kind::skip) {
        advance(label);
        co_return true;
    }
    auto writing = BackgroundCall::run([service = service_, clipped, folder = folder_, placement] {
        return service->importClip(*clipped, folder, placement.replacing);
    });
    auto recording = record(std::move(writing), label, clipped->title, clipped->document.warnings);
    co_return co_await recording;
}

// The summary: what was imported, and what was left out or failed.
void ImportRun::finish() {
    if (batch_.filesLeftOut > 0)
        lines_.push_back("另有 " + std::to_string(batch_.filesLeftOut) + " 个文件没有导入：一次最多导入 " +
                         std::to_string(AppModel::importFileLimit) + " 个。");
    if (!batch_.folders.empty()) lines_.push_back(AppModel::folderNotice(batch_.folders));
    // With nothing left out, failed or warned about, no notice is posted. Skipped duplicates add
    // no line either, so a batch of skips ends quietly.
    if (lines_.empty()) return;
    // The kind follows what arrived: lines with at least one imported document are information,
    // lines with none are a refusal.
    model_.setNotice(summaryText(ids_, lines_), ids_.empty() ? NoticeKind::refusal : NoticeKind::information);
}

} // namespace

QCoro::Task<> AppModel::runImport(ImportBatch batch, TaskCancellation token) {
    if (!service_) co_return;
    ImportRun run(*this, std::move(batch), std::move(token));
    for (const QUrl& file : run.batch().files) {
        // Leaves the loop instead of returning, so after a stop the documents already imported are
        // still attached, shown and summed up.
        if (run.token().isCancelled()) break;
        auto importing = run.importFile(file);
        // False means the model is gone. Members must not be used any more, so the steps after the
        // loops are skipped as well.
        if (!co_await importing) co_return;
    }
    for (std::size_t first = 0; first < run.batch().links.size();) {
        if (run.token().isCancelled()) break;
        // The last group takes what remains: 7 links in groups of 3 make 3, 3 and 1.
        const std::size_t count = std::min(linkGroupSize, run.batch().links.size() - first);
        auto importing = run.importLinkGroup(first, count);
        const ImportRun::GroupEnd end = co_await importing;
        if (end == ImportRun::GroupEnd::gone) co_return;
        if (end == ImportRun::GroupEnd::stopped) break;
        first += count;
    }
    // The imported notes join the target and the list shows them.
    QPointer<AppModel> self(this);
    // Attaching comes before revealing, because reveal reloads the list and can find the documents
    // under the target only once they have been added there.
    auto attaching = attach(run.ids(), run.batch().target);
    co_await attaching;
    if (!self) co_return;
    auto reloading = reloadLinkIndex();
    co_await reloading;
    if (!self) co_return;
    auto revealing = reveal(run.ids());
    co_await revealing;
    if (!self) co_return;
    run.finish();
}

// Adds the imported documents to the tag, collection or star they were dropped on. A project needs
// nothing here, since targetFolder has already chosen the folder for its notes.
QCoro::Task<> AppModel::attach(std::vector<std::int64_t> ids, std::optional<SidebarItem> target) {
    auto service = service_;
    if (!service || ids.empty() || !target) co_return;
    using Kind = SidebarItem::Kind;
    std::function<void()> write;
    if (target->kind() == Kind::tag) {
        // Looked up by id at this point, since the tag may have been renamed or removed while the
        // import ran. The write uses its current name, and a missing tag ends the step.
        auto tag = std::find_if(summary_.tags.begin(), summary_.tags.end(),
                                [&](const TagSummary& t) { return t.id == target->id(); });
        if (tag == summary_.tags.end()) co_return;
        write = [service, name = tag->name, ids] { service->addTag(name, ids); };
    } else if (target->kind() == Kind::collection) {
        auto folder = std::find_if(summary_.collections.begin(), summary_.collections.end(),
                                   [&](const DocumentCollection& c) { return c.id == target->id(); });
        // A smart collection takes no documents by hand, so it is passed over like one that no
        // longer exists.
        if (folder == summary_.collections.end() || folder->isSmart()) co_return;
        write = [service, id = folder->id, ids] { service->addDocuments(ids, id); };
    } else if (target->kind() == Kind::starred) {
        write = [service, ids] {
            for (auto id : ids)
                service->setStarred(id, true);
        };
    } else {
        co_return;
    }
    auto writing = BackgroundCall::run(std::move(write));
    co_await writing;
}

QCoro::Task<> AppModel::reveal(std::vector<std::int64_t> ids) {
    QPointer<AppModel> self(this);
    auto service = service_;
    if (ids.empty() || !service) co_return;
    // Only the first document is looked up, as the one to bring into view. If it cannot be read,
    // list and selection stay as they are.
    auto looking = BackgroundCall::read(
        service, [id = ids.front()](LibraryQueries& queries) { return queries.document(id); });
    auto found = co_await looking;
    if (!self || !found.ok() || !*found.value) co_return;
    DocumentRecord record = **found.value;
    {
        auto loading = loadList(listTask_.replace());
        co_await loading;
        if (!self) co_return;
    }
    // Evaluated at each call against the current documents_, so it sees the list as just reloaded.
    auto listed = [&] {
        return std::any_of(documents_.begin(), documents_.end(),
                           [&](const DocumentRecord& d) { return d.id == record.id; });
    };
    // A list that does not contain the document is swapped for the recent ones. During a search
    // the selection stays, so the user's results are not taken away.
    if (!isSearching() && !listed()) {
        setSidebarSelection(SidebarItem::of(SidebarItem::Kind::recent));
        auto loading = loadList(listTask_.replace());
        co_await loading;
        if (!self) co_return;
    }
    reveal(record);
    std::set<std::int64_t> shown;
    const std::set<std::int64_t> imported(ids.begin(), ids.end());
    // Limited to what is visible, so the selection cannot include imported documents that the list
    // does not show.
    for (const auto& document : visibleDocuments())
        if (imported.contains(document.id)) shown.insert(document.id);
    // A multiple selection is set only from two documents up; a single one is left to the reveal
    // above.
    if (shown.size() >= 2) setSelection(std::move(shown));
}

// --- the tools of this build ----------------------------------------------------------------------------

bool ImportTools::Converter::canConvert(const std::string& path) const {
    // An empty set answers no for every path. Imports then take only Markdown files, which are
    // indexed in place and need no converter.
    if (extensions.empty()) return false;
    return extensions.contains(lowerExtension(QString::fromStdString(path)));
}

// Fills each function with one that can be called and fails as unsupported, so the import run
// reports a normal failure line. The extension set is not filled here.
ImportTools ImportTools::unavailable() {
    ImportTools tools;
    tools.converter.convert = [](const std::string&) -> ImportedDocument {
        throw ImportError(ImportError::Code::unsupported);
    };
    tools.clip = [](const Url&, const WebFetcher&, const RenderPage&,
                    std::chrono::system_clock::time_point) -> WebClip {
        throw ImportError(ImportError::Code::unsupported);
    };
    // Has to call back even with nothing to give, because the worker in renderPage waits for the
    // answer.
    tools.renderedPage = [](const Url&, std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    };
    return tools;
}

ImportTools ImportTools::standard() {
    // The clipper and the page loader join here as they are built.
    ImportTools tools = unavailable();
    const auto& extensions = DocumentConverter::extensions();
    // Decides which files canConvert accepts and which filters the import panel offers, so it has
    // to agree with what the function below can convert.
    tools.converter.extensions = {extensions.begin(), extensions.end()};
    tools.converter.convert = [](const std::string& path) { return DocumentConverter::convert(path); };
    return tools;
}

} // namespace quillet
