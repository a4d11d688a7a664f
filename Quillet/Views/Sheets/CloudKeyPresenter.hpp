// The key sheet's rules: the service address (starting with the one in use) and the key being
// typed, whether the confirm button may be pressed, and one save at a time through the model,
// which verifies the key against the service before it stores anything. A failure stays on the
// sheet as "连接失败：" and the cause; a success asks to close the sheet, then runs `onSaved`.
//
// Cancelling while a check runs closes the sheet at once. The check itself goes on and, when it
// succeeds, the model still stores the key and address; but the user said no, so `onSaved` does
// not run: nothing is switched on and no further sheet follows.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quillet {

class CloudKeyPresenter final : public QObject {
    Q_OBJECT

public:
    // Verifies and stores; throws with the failure's description. The model's saveAIKey.
    using Saver = std::function<QCoro::Task<>(std::string baseURL, std::string key)>;

    static constexpr const char* notReadyText = "Quillet 还没准备好，稍后再试。";
    static constexpr const char* keyPageURL = "https://platform.deepseek.com/api_keys";
    static constexpr const char* keyPlaceholder = "sk-…";

    // `model` may be null: the sheet shows but cannot save.
    CloudKeyPresenter(AppModel* model, QString confirmTitle, std::function<void()> onSaved,
                      QObject* parent = nullptr);

    void setSaver(Saver saver) { saver_ = std::move(saver); }

    const QString& confirmTitle() const { return confirmTitle_; }
    const QString& baseURL() const { return baseURL_; }
    const QString& key() const { return key_; }
    bool isSaving() const { return isSaving_; }
    const std::optional<QString>& error() const { return error_; }
    bool canConfirm() const;

    void setBaseURL(const QString& text);
    void setKey(const QString& text);
    void save();
    // The sheet was closed without a save.
    void cancel();

signals:
    void changed();
    // The save succeeded: the sheet closes, then `onSaved` runs.
    void dismissRequested();

private:
    AppModel* model_;
    QString confirmTitle_;
    std::function<void()> onSaved_;
    Saver saver_;
    QString baseURL_;
    QString key_;
    bool isSaving_ = false;
    bool cancelled_ = false;
    std::optional<QString> error_;
};

} // namespace quillet
