// What the bars above the document list share: the bar itself (the window's colour behind it,
// a hairline under it) and the tinted card with rounded corners that a banner sits on. Texts in
// them are plain; the small buttons are the compact ones of the banners.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

namespace quillet {

// A symbol before a plain text, as the banners' leading labels are.
class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    // The text's weight: regular, or medium for a banner's title.
    enum class Weight : bool { regular, medium };
    SymbolLabel(const QString& symbol, const QString& text, QWidget* parent = nullptr,
                Weight weight = Weight::regular);
    void setContent(const QString& symbol, const QString& text);
    QString text() const;
    QString symbol() const { return symbol_; }

private:
    QLabel* picture_ = nullptr;
    QLabel* text_ = nullptr;
    QString symbol_;
};

class BannerCard final : public QFrame {
    Q_OBJECT

public:
    static constexpr int radius = 8;

    explicit BannerCard(QColor fill, QWidget* parent = nullptr);

    // A bar around `content`, padded as the banners are (10 across, 6 down).
    static QWidget* bar(QWidget* content, QWidget* parent, int horizontal = 10, int vertical = 6);
    // A plain text in the callout size.
    static QLabel* callout(const QString& text, QWidget* parent);
    // A tooltip that shows outside text as written: tooltips would take markup for rich text.
    static QString plainToolTip(const QString& text);
    // A button in the small size.
    static QPushButton* smallButton(const QString& title, QWidget* parent);
    // The banner's close button: a flat cross named "关闭".
    static QToolButton* closeButton(const QString& toolTip, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

} // namespace quillet
