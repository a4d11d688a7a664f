#include "QuilletApp/AppDelegate.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace quillet {
namespace {

QCoro::Task<> saveThenReply(std::shared_ptr<EditorControlling> editor, std::function<void()> reply) {
    auto saving = editor->saveIfNeeded();
    co_await saving;
    reply();
}

// The recorder saves its recording itself; the quit only waits for it, then for the text.
QCoro::Task<> stopRecordingThenReply(QPointer<RecordingLibrary> recordings,
                                     std::shared_ptr<EditorControlling> editor, std::function<void()> reply) {
    if (recordings) {
        auto stopping = recordings->recorder().stop(Recorder::StopRequest::quit);
        co_await stopping;
    }
    if (editor) {
        auto saving = editor->saveIfNeeded();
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
    auto editor = model_ ? model_->editor() : nullptr;
    if (isRecordingUnderWay()) {
        if (!confirmQuitWhileRecording || !confirmQuitWhileRecording()) return TerminateReply::cancel;
        (void)stopRecordingThenReply(recordings_, std::move(editor), std::move(reply));
        return TerminateReply::later;
    }
    if (!editor || editor->text() == editor->base()) return TerminateReply::now;
    (void)saveThenReply(std::move(editor), std::move(reply));
    return TerminateReply::later;
}

} // namespace quillet
