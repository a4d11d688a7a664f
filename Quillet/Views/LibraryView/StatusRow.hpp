// One row of the sidebar's status foot: a 16 × 16 glyph, a title over a one-line subtitle, an
// icon button for the row's main action and a small "更多" menu. What a row shows is a plain
// value (`Content`) that the foot computes from the model; the row only draws it and reports
// the action the user chose. Titles and subtitles are drawn as plain text, verbatim.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QMenu;
class QToolButton;

namespace quillet {

class IconButton;
class ProgressRing;

// What a control of the foot does.
enum class StatusAction {
    none,
    stopImports,
    syncChanges,
    syncFull,
    cancelScan,
    pauseAI,
    resumeAI,
    enterKey,
    openAISettings,
    showRecent,
};

class StatusRow final : public QWidget {
    Q_OBJECT

public:
    enum class Glyph { symbol, ring, spinner };

    struct MenuEntry {
        QString title; // empty: a divider
        StatusAction action = StatusAction::none;
        bool operator==(const MenuEntry&) const = default;
    };

    struct Content {
        QString title;
        Glyph glyph = Glyph::symbol;
        QString symbol;      // for Glyph::symbol
        double fraction = 0; // for Glyph::ring
        bool tinted = true;  // ring in the brand colour, else the secondary one
        QString subtitle;
        StatusAction subtitleAction = StatusAction::none; // a link when set
        QString buttonTitle;
        QString buttonSymbol;
        StatusAction buttonAction = StatusAction::none;
        bool buttonEnabled = true;
        QString help; // the whole row's tooltip
        std::vector<MenuEntry> menu;
        bool operator==(const Content&) const = default;
    };

    explicit StatusRow(QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    void display(const Content& content);

    IconButton* button() const { return button_; }
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // The menu as it opens: the content's entries, then what the extension adds.
    QMenu* menu() const { return menu_; }
    void setMenuExtension(std::function<void(QMenu*)> extension) { extension_ = std::move(extension); }

signals:
    void triggered(StatusAction action);

private:
    void rebuildMenu();

    Content content_;
    QWidget* glyphs_ = nullptr;
    QLabel* symbol_ = nullptr;
    ProgressRing* ring_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    IconButton* button_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    std::function<void(QMenu*)> extension_;
};

} // namespace quillet
