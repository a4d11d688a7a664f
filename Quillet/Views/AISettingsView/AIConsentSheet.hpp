// "开启 AI 静默整理": what leaves the computer, what never does, and where it goes and who pays,
// accepted once before organizing is switched on. "同意并开启" runs `onAccept`, then closes;
// "取消" and Escape close it with nothing changed.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QPushButton;

namespace quillet {

class AIConsentSheet final : public QDialog {
    Q_OBJECT

public:
    // The three statements, the last naming the provider.
    static QStringList statements(const QString& provider);

    AIConsentSheet(const QString& provider, std::function<void()> onAccept, QWidget* parent = nullptr);

    QPushButton* acceptButton() const { return accept_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    std::function<void()> onAccept_;
    QPushButton* accept_;
    QPushButton* cancel_;
};

} // namespace quillet
