// The source editor's text view: plain Markdown in a QTextEdit (whose layout, unlike the plain
// text edit's, honours the fixed line heights, hanging indents and spacing the styler sets),
// with list-aware Return, Tab and Shift-Tab, the eighteen formatting actions, "[[" completion
// of link names, a given line brought to the top once the view has a size, and insets that
// keep a centred column at every zoom. Every edit it makes is one undo step. The styler's
// paragraph formats are document changes, applied right after each edit as a step of their
// own; undo and redo pass over those steps together with the edit they belong to, so the user
// never sees them. Main thread only.
#pragma once

#include "MarkdownRendering/MarkdownEditing.hpp"
#include "Model/AppModel.hpp"
#include "Reader/ReaderControlling.hpp"

#include <QStringList>
#include <QTextEdit>
#include <functional>
#include <optional>
#include <set>

class QCompleter;
class QStringListModel;

namespace quillet {

class MarkdownStyler;

class MarkdownTextView final : public QTextEdit {
    Q_OBJECT

public:
    static constexpr int completionLimit = 30;

    explicit MarkdownTextView(double zoom = 1.0, QWidget* parent = nullptr);

    MarkdownStyler* styler() const { return styler_; }
    double zoom() const { return zoom_; }
    // Restyles the whole text and re-insets when the value changes.
    void setZoom(double zoom);

    // Replaces the whole text (a fresh undo history), styled.
    void setMarkdown(const QString& text);
    // Replaces the text from outside, keeping the selection when it still fits.
    void replaceMarkdown(const QString& text);
    std::u16string markdown() const { return toPlainText().toStdU16String(); }

    // The names offered after "[[" for the typed fragment, best first.
    std::function<QStringList(const QString& fragment)> linkNames;

    // The horizontal and vertical insets of the text column for the current width and zoom.
    static std::pair<int, int> insets(double width, double zoom);
    std::pair<int, int> currentInsets() const { return insets_; }

    // Applies an edit of the Markdown commands as one undo step; an edit running past the text,
    // or refused by a read-only view, changes nothing.
    void applyEdit(const MarkdownEditing::Edit& edit);
    MarkdownEditing::Range selectedRange() const;

    // The fragment typed after the last "[[" of the caret's line, when a link is being typed.
    std::optional<MarkdownEditing::Range> wikiLinkRange() const;
    QCompleter* completer() const { return completer_; }
    bool isCompleting() const;
    // Inserts a chosen name for the fragment, closed by "]]" unless the text already has it.
    void insertCompletion(const QString& name);

    // Lines are 1-based.
    std::int64_t locationOfLine(std::int64_t line) const;
    QRectF lineRect(std::int64_t location) const;
    std::optional<TopPlacement> visibleTopLine() const;
    void setPendingPlacement(std::optional<TopPlacement> placement) { pendingPlacement_ = placement; }
    std::optional<TopPlacement> pendingPlacement() const { return pendingPlacement_; }
    void applyPendingPlacement();

    bool isComposing() const { return composing_; }

public slots:
    void undo();
    void redo();
    void formatTitle();
    void formatHeading();
    void formatSubheading();
    void formatBody();
    void formatCodeBlock();
    void formatBulletedList();
    void formatNumberedList();
    void formatChecklist();
    void formatToggleChecked();
    void formatQuote();
    void formatStrong();
    void formatEmphasis();
    void formatUnderline();
    void formatStrikethrough();
    void formatHighlight();
    void formatInlineCode();
    void formatIndent();
    void formatOutdent();

signals:
    // The user changed the text (typing, an edit, undo); not sent for `setMarkdown`.
    void markdownEdited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void insertNewline(QKeyEvent* event);
    void indentKey(QKeyEvent* event, MarkdownEditing::Indent direction);
    void setBlock(const MarkdownEditing::BlockStyle& style);
    void wrap(std::u16string_view marker);
    void applyOptional(const std::optional<MarkdownEditing::Edit>& edit);
    void updateInsets();
    void applyVerticalInset();
    void flushFormats();
    void startCompletion();
    void followCompletion();
    // Runs a change of document formats that should not be an undo step of its own.
    void changeFormats(const std::function<void()>& change);

    MarkdownStyler* styler_ = nullptr;
    double zoom_ = 1.0;
    std::pair<int, int> insets_{-1, -1};
    std::optional<TopPlacement> pendingPlacement_;
    QCompleter* completer_ = nullptr;
    QStringListModel* names_ = nullptr;
    bool composing_ = false;
    bool quiet_ = false;        // replacing the text or undoing: no edit signal, no format flush
    std::set<int> formatSteps_; // undo steps (by their depth) that only changed formats
};

} // namespace quillet
