// One row of the first-run page: a title, a one-line value in its own colour with the full
// text as its tooltip, and an optional control at the trailing end. Texts are plain.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace quillet {

class ElidedLabel;

class SettingRow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingRow(QWidget* parent = nullptr);

    // `fullDetail` empty: the tooltip is the detail itself.
    void set(const QString& title, const QString& detail, const QColor& detailColor,
             const QString& fullDetail = QString());
    // Replaces the trailing control; null leaves none.
    void setAction(QWidget* action);

    QString title() const;
    QString detail() const;
    QString fullDetail() const;
    // The detail as painted at the row's width now.
    QString shownDetail() const;
    QWidget* action() const { return action_; }

private:
    QLabel* title_;
    ElidedLabel* detail_;
    QHBoxLayout* layout_;
    QWidget* action_ = nullptr;
};

} // namespace quillet
