#include "QuilletApp/AppDelegate.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace quillet {
namespace {

// The edited text on quit: the page first hands over the keys it still holds (the editor may
// not have the last ones yet, nor exist yet when they are the first), then the editor writes
// what is unsaved. Nothing here outlives the save: the quit that follows stops the library, and
// an editor still held would keep it open.
QCoro::Task<> saveEdits(QPointer<AppModel> model, std::function<QCoro::Task<>()> settlePage) {
    if (!model) co_return;
    if (settlePage) {
        auto settling = settlePage();
        co_await settling;
    }
    if (!model) co_return;
    auto editor = model->editor();
    if (!editor) co_return;
    auto saving = editor->saveIfNeeded();
    co_await saving;
}

QCoro::Task<> saveThenReply(QPointer<AppModel> model, std::function<QCoro::Task<>()> settlePage,
                            std::function<void()> reply) {
    {
        auto saving = saveEdits(model, std::move(settlePage));
        co_await saving;
    }
    reply();
}

// The recorder saves its recording itself; the quit only waits for it, then for the text.
QCoro::Task<> stopRecordingThenReply(QPointer<RecordingLibrary> recordings, QPointer<AppModel> model,
                                     std::function<QCoro::Task<>()> settlePage, std::function<void()> reply) {
    if (recordings) {
        auto stopping = recordings->recorder().stop(Recorder::StopRequest::quit);
        co_await stopping;
    }
    {
        auto saving = saveEdits(model, std::move(settlePage));
        co_await saving;
    }
    reply();
}

bool askAboutRecording() {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(AppDelegate::recordingQuitMessage);
    alert.setInformativeText(AppDelegate::recordingQuitDetail);
    auto* quit = alert.addButton("保存并退出", QMessageBox::AcceptRole);
    alert.addButton("继续录音", QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.exec();
    return alert.clickedButton() == quit;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent),
      handleLink([](AppModel& model, const QString& link) { model.handle(link.toStdString()); }),
      confirmQuitWhileRecording(askAboutRecording) {}

bool AppDelegate::isRecordingUnderWay() const {
    return recordings_ && recordings_->recorder().phase().isUnderWay();
}

QString AppDelegate::rawScheme(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    auto match = scheme.match(url);
    return match.hasMatch() ? match.captured(1) : QString();
}

void AppDelegate::open(const QStringList& urls) {
    pendingURLs_ << urls;
    flushPendingURLs();
}

void AppDelegate::flushPendingURLs() {
    if (!model_) return;
    QPointer<AppModel> model = model_;
    auto taken = std::exchange(pendingURLs_, {});
    for (const auto& raw : taken) {
        if (rawScheme(raw) != "quillet") continue;
        if (model->service() && model->phase().kind != AppModel::Phase::Kind::loading) {
            handleLink(*model, raw);
            if (!model) return;
        } else {
            model->appendPendingLink(raw);
        }
    }
    std::vector<QUrl> files;
    for (const auto& raw : taken) {
        QUrl url(raw);
        if (url.isLocalFile()) files.push_back(url);
    }
    // Everything else (web links, other schemes, text that is no URL) is dropped.
    if (!files.empty()) (void)model->open(std::move(files));
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const {
    // A recording under way, or the recorder panel on screen, keeps the application running.
    if (isRecordingUnderWay()) return false;
    return !(isRecorderPanelVisible && isRecorderPanelVisible());
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate(std::function<void()> reply) {
    if (isRecordingUnderWay()) {
        if (!confirmQuitWhileRecording || !confirmQuitWhileRecording()) return TerminateReply::cancel;
        (void)stopRecordingThenReply(recordings_, model_, settlePageEdits, std::move(reply));
        return TerminateReply::later;
    }
    if (!hasEditsToSave()) return TerminateReply::now;
    (void)saveThenReply(model_, settlePageEdits, std::move(reply));
    return TerminateReply::later;
}

bool AppDelegate::hasEditsToSave() const {
    if (!model_) return false;
    // Keys typed into the page may not have reached the editor yet: only the page can tell.
    if (pageHoldsEdits && pageHoldsEdits()) return true;
    auto editor = model_->editor();
    return editor && editor->text() != editor->base();
}

} // namespace quillet
