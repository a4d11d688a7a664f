// New notes, renames and mention linking: each one write of the service in a task of its own,
// reported as one notice. The service's change event refreshes the list; the link targets are
// read again here at once so the new name can be linked to right away.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Platform/SystemErrorText.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/TildePath.hpp"

#include <QPointer>
#include <QString>
#include <qcoro/qcorofuture.h>
#include <system_error>

namespace quillet {
namespace {

// The write errors carry no words of their own; these are the notices' words for them.
std::string describe(DocumentWriter::WriteError::Code code) {
    switch (code) {
    case DocumentWriter::WriteError::conflict:
        return "文件刚被别处改动过";
    case DocumentWriter::WriteError::encodingFailed:
        return "无法按文件原来的编码写入";
    case DocumentWriter::WriteError::alreadyExists:
        return "已有同名文件";
    case DocumentWriter::WriteError::notFound:
        return "找不到这篇文档";
    case DocumentWriter::WriteError::readOnly:
        return "文件是只读的";
    }
    return "写入失败";
}

// The platform's file errors speak English; the user reads the cause in Chinese. A new note's
// missing path is its folder.
std::string describe(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory) return "文件夹不存在";
    return SystemErrorText::forError(code);
}

// A failed write of the service as its notice tells it: the writer's error code, when it was
// one, and the words for what went wrong.
struct WriteFailure {
    std::optional<DocumentWriter::WriteError::Code> code;
    std::string description;
};

template <class T> WriteFailure writeFailure(const Outcome<T>& failed) {
    try {
        std::rethrow_exception(failed.thrown);
    } catch (const DocumentWriter::WriteError& error) {
        return {error.code(), describe(error.code())};
    } catch (const std::system_error& error) { // file-system errors too
        return {std::nullopt, describe(error.code())};
    } catch (...) {
        return {std::nullopt, failed.error};
    }
}

std::string homeShortened(const std::string& path) {
    return TildePath::abbreviated(QString::fromStdString(path), TildePath::home()).toStdString();
}

} // namespace

QCoro::Task<> AppModel::reloadLinkIndex() {
    QPointer<AppModel> self(this);
    auto service = service_;
    if (!service) co_return;
    auto reading =
        BackgroundCall::read(service, [](LibraryQueries& queries) { return queries.linkTargetIndex(); });
    auto read = co_await reading;
    if (self && read.ok()) setLinkIndex(std::move(*read.value));
}

void AppModel::newNote() {
    NewNoteRequest request;
    request.title = "未命名";
    request.directory = Preferences::newNoteFolder();
    createNote(request, NoteStart::editTitle);
}

void AppModel::createNote(const NewNoteRequest& request, NoteStart start) {
    auto service = service_;
    if (!service) return;
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service, NewNoteRequest request,
       bool startEditing) -> QCoro::Task<> {
        auto title = request.title;
        auto folder = request.directory;
        auto creating =
            BackgroundCall::run([service, title, folder] { return service->createNote(title, folder); });
        auto created = co_await creating;
        if (!self) co_return;
        if (!created.ok()) {
            self->setNotice("无法新建笔记：" + writeFailure(created).description, NoticeKind::refusal);
            co_return;
        }
        auto record = *created.value;
        // Shown at once: the link targets are read again afterwards, as a read of the library
        // may wait behind a scan's write.
        self->reveal(record);
        if (startEditing) {
            // "# " comes first; the title is measured in UTF-16 code units, as the page counts.
            auto length = QString::fromStdString(request.title).size();
            self->reader_->select(2, length, record.id);
        }
        auto reloading = self->reloadLinkIndex();
        co_await reloading;
    }(this, service, request, start == NoteStart::editTitle);
}

void AppModel::rename(const DocumentRecord& record, const std::string& name) {
    auto service = service_;
    if (!service) return;
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service, DocumentRecord record,
       std::string name) -> QCoro::Task<> {
        auto id = record.id;
        auto renaming =
            BackgroundCall::run([service, id, name] { return service->renameDocument(id, name); });
        auto renamed = co_await renaming;
        if (!self) co_return;
        if (!renamed.ok()) {
            auto failure = writeFailure(renamed);
            if (failure.code == DocumentWriter::WriteError::alreadyExists) {
                self->setNotice("同一个文件夹里已经有叫“" + name + "”的文档了。", NoticeKind::refusal);
            } else {
                self->setNotice("改名失败：" + failure.description, NoticeKind::refusal);
            }
            co_return;
        }
        auto result = *renamed.value;
        auto reloading = self->reloadLinkIndex();
        co_await reloading;
        if (!self) co_return;
        if (auto shown = self->reader_->document(); shown && shown->id == id) self->reveal(result.document);
        auto updated = result.updatedDocuments;
        if (updated == 0 && result.skipped.empty()) co_return;
        std::string text = updated > 0
                               ? "已改名，并更新了 " + std::to_string(updated) + " 篇文档里指向它的链接。"
                               : "已改名。";
        if (!result.skipped.empty()) {
            text += "\n有 " + std::to_string(result.skipped.size()) + " 篇文档读写失败，里面的链接没有更新：";
            for (std::size_t n = 0; n < result.skipped.size() && n < 5; ++n)
                text += "\n" + homeShortened(result.skipped[n]);
        }
        self->setNotice(text);
    }(this, service, record, name);
}

void AppModel::linkMentions(const DocumentRecord& target, const DocumentRecord& source) {
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service, std::int64_t of,
       DocumentRecord source) -> QCoro::Task<> {
        auto linked = Outcome<std::int64_t>::success(0);
        if (service) {
            auto in = source.id;
            auto linking = BackgroundCall::run([service, of, in] { return service->linkMentions(of, in); });
            auto outcome = co_await linking;
            if (!self) co_return;
            linked = std::move(outcome);
        }
        if (!self) co_return;
        if (!linked.ok()) {
            auto failure = writeFailure(linked);
            if (failure.code == DocumentWriter::WriteError::conflict) {
                self->setNotice("“" + source.title + "”刚被改动过，请再试一次。", NoticeKind::refusal);
            } else {
                self->setNotice("无法修改“" + source.title + "”：" + failure.description,
                                NoticeKind::refusal);
            }
            co_return;
        }
        if (*linked.value == 0)
            self->setNotice("“" + source.title + "”里没有找到可以转成链接的地方。", NoticeKind::refusal);
    }(this, service_, target.id, source);
}

} // namespace quillet
