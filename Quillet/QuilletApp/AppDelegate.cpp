#include "QuilletApp/AppDelegate.hpp"

#include <QRegularExpression>

namespace quillet {
namespace {

QCoro::Task<> saveThenReply(std::shared_ptr<EditorControlling> editor, std::function<void()> reply) {
    auto saving = editor->saveIfNeeded();
    co_await saving;
    reply();
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent),
      handleLink([](AppModel& model, const QString& link) { model.handle(link.toStdString()); }) {}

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
    return true;
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate(std::function<void()> reply) {
    auto editor = model_ ? model_->editor() : nullptr;
    if (!editor || editor->text() == editor->base()) return TerminateReply::now;
    (void)saveThenReply(std::move(editor), std::move(reply));
    return TerminateReply::later;
}

} // namespace quillet
