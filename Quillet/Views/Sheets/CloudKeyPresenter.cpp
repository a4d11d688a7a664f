/*
 * Holds what is typed into the key sheet and runs the save as a coroutine, reporting back by
 * signals. Setters and save emit changed so that the view reads the state again. Because the save
 * may outlast both sheet and model, it works on copies and checks guarded pointers after waiting.
 */
#include "Views/Sheets/CloudKeyPresenter.hpp"

#include "Views/Sheets/SheetText.hpp"

#include <QPointer>
#include <exception>

namespace quillet {

CloudKeyPresenter::CloudKeyPresenter(AppModel* model, QString confirmTitle, std::function<void()> onSaved,
                                     QObject* parent)
    : QObject(parent), model_(model), confirmTitle_(std::move(confirmTitle)), onSaved_(std::move(onSaved)) {
    baseURL_ = QString::fromStdString(model ? model->aiSettings().baseURL : AISettings().baseURL);
    if (model)
        saver_ = [model = QPointer<AppModel>(model)](std::string baseURL, std::string key) -> QCoro::Task<> {
            if (!model) throw std::runtime_error(notReadyText);
            co_await model->saveAIKey(std::move(baseURL), std::move(key));
        };
}

bool CloudKeyPresenter::canConfirm() const {
    return !isSaving_ && !key_.trimmed().isEmpty() && SheetText::hasText(baseURL_);
}

void CloudKeyPresenter::setBaseURL(const QString& text) {
    baseURL_ = text;
    Q_EMIT changed();
}

void CloudKeyPresenter::setKey(const QString& text) {
    key_ = text;
    Q_EMIT changed();
}

void CloudKeyPresenter::cancel() {
    cancelled_ = true;
}

void CloudKeyPresenter::save() {
    // canConfirm is false while saving, so a second call during a check does nothing.
    if (!canConfirm()) return;
    if (!model_ || !saver_) {
        error_ = QString::fromUtf8(notReadyText);
        Q_EMIT changed();
        return;
    }
    isSaving_ = true;
    error_.reset();
    Q_EMIT changed();
    // The lambda captures nothing: its arguments are copied into the coroutine, whereas captures
    // would die with the lambda when save returns.
    [](QPointer<CloudKeyPresenter> self, Saver saver, std::string baseURL, std::string key) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            co_await saver(std::move(baseURL), std::move(key));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!self) co_return;
        if (failure) {
            self->error_ = "连接失败：" + QString::fromStdString(*failure);
            self->isSaving_ = false;
            Q_EMIT self->changed();
            co_return;
        }
        self->isSaving_ = false;
        if (self->cancelled_) co_return;
        // The sheet may go with its dismissal; what follows it runs all the same.
        const auto onSaved = self->onSaved_;
        Q_EMIT self->dismissRequested();
        if (onSaved) onSaved();
        if (self) Q_EMIT self->changed();
    }(this, saver_, baseURL_.toStdString(), key_.toStdString());
}

} // namespace quillet
