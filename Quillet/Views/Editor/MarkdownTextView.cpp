/*
 * Turns keys, input method commits, pastes and formatting commands into document changes that keep
 * their styling out of the user's undo path. A command computes an edit from the plain text and
 * the selection and hands it to `applyEdit`; other input goes through QTextEdit, and
 * `flushFormats` then applies the paragraph formats the styler recorded. Those applications can be
 * undo steps too, so their depths are marked in `formatSteps_`, which `undo` and `redo` read to
 * pass over them. While `quiet_` is set, the change handler neither reports an edit nor schedules
 * a flush. Link completion and line placement work on offsets into the same text.
 */
#include "Views/Editor/MarkdownTextView.hpp"

#include "Views/Editor/MarkdownStyler.hpp"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

namespace quillet {

namespace {

using Range = MarkdownEditing::Range;
using Edit = MarkdownEditing::Edit;

// Copies the code units, so the result may outlive the view it came from. The cast relies on QChar
// being one UTF-16 unit, like char16_t.
QString qtext(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Line breaks the document would read as paragraph breaks of its own.
QString normalisedBreaks(const QString& text) {
    if (!text.contains(u'\r')) return text;
    QString copy = text;
    // Pairs go first: with the single replacement ahead of it, "a\r\nb" would turn into "a\n\nb"
    // and gain an empty line.
    copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    copy.replace(u'\r', u'\n');
    return copy;
}

} // namespace

MarkdownTextView::MarkdownTextView(double zoom, QWidget* parent) : QTextEdit(parent), zoom_(zoom) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // The side insets are viewport margins; the scroll area paints them like the text's ground.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    styler_ = new MarkdownStyler(document());
    styler_->setZoom(zoom);
    // The styler asks this while the document is changing, so `composing_` has to be up to date
    // before the base class handles an input method event.
    styler_->isComposing = [this] { return composing_; };
    document()->setDefaultFont(styler_->bodyFont());
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // Format changes reach this signal as well as text changes; `quiet_` keeps the view's own
        // ones from being reported as edits of the user.
        if (quiet_ || (removed == 0 && added == 0)) return;
        // Anything that reached the document without passing a key handler (cut, drops).
        if (styler_->hasPendingBlockFormats())
            QTimer::singleShot(0, this, [this] {
                // Runs on the next turn of the event loop, since the document is still reporting
                // its change here. When a key handler has flushed in the meantime, nothing is
                // pending and the call returns at once.
                if (!quiet_) flushFormats();
            });
        Q_EMIT markdownEdited();
    });
    // Erases the marks at the new depth and above: marks {2, 4, 6} with a new step at depth 4
    // leave {2}. `changeFormats` inserts its own mark after its change has run, so this handler
    // does not take it away.
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] {
        // A new step drops the redo steps above it, and with them their marks.
        const int depth = document()->availableUndoSteps();
        formatSteps_.erase(formatSteps_.lower_bound(depth), formatSteps_.end());
    });

    names_ = new QStringListModel(this);
    completer_ = new QCompleter(names_, this);
    completer_->setWidget(this);
    // The model already holds names chosen for the fragment, so the completer must show them as
    // they are and not filter again.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setMaxVisibleItems(10);
    // A QCompleter set on a plain widget does not write the choice into the text itself; that is
    // left to this slot.
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &MarkdownTextView::insertCompletion);
    // This order matters: the vertical inset is read from `insets_`, which the first call fills
    // in.
    updateInsets();
    applyVerticalInset();
}

// Keeps a column of at most 704 zoomed pixels in the middle, with at least 32 zoomed pixels at
// each side. At zoom 1 a width of 1000 gives (1000 - 768) / 2 + 32 = 148 per side and 36
// vertically; a width of 600 would give -52, so the minimum of 32 holds.
std::pair<int, int> MarkdownTextView::insets(double width, double zoom) {
    const double horizontal = std::max(32 * zoom, (width - 768 * zoom) / 2 + 32 * zoom);
    return {static_cast<int>(std::round(horizontal)), static_cast<int>(std::round(36 * zoom))};
}

void MarkdownTextView::updateInsets() {
    // Measures the view's own width, not the viewport's, so the margins set below do not feed back
    // into the next result.
    const auto wanted = insets(width(), zoom_);
    if (wanted.first == insets_.first && wanted.second == insets_.second) return;
    // Stored before the margins change, because the viewport's resize can lead back here through
    // `resizeEvent`; the nested call then finds equal values and returns.
    insets_ = wanted;
    setViewportMargins(wanted.first, 0, wanted.first, 0);
    // The text wraps at the narrower viewport from now on, not at the width it had.
    document()->setTextWidth(viewport()->width());
}

// The inset is a margin of the document's root frame, hence a document change that goes through
// `changeFormats`. It compares with the frame itself, not with a remembered value, so an unchanged
// inset adds no undo step.
void MarkdownTextView::applyVerticalInset() {
    // Above and below the text, scrolling with it.
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    if (format.leftMargin() == 0 && format.topMargin() == insets_.second &&
        format.bottomMargin() == insets_.second && format.rightMargin() == 0)
        return;
    changeFormats([&] {
        // Sets all four sides, so it has to come before the top and bottom values or it would wipe
        // them.
        format.setMargin(0);
        format.setTopMargin(insets_.second);
        format.setBottomMargin(insets_.second);
        document()->rootFrame()->setFrameFormat(format);
    });
}

void MarkdownTextView::changeFormats(const std::function<void()>& change) {
    auto* doc = document();
    // The former value is put back at the end, so a call made while the view is already quiet does
    // not end that silence early.
    const bool wasQuiet = std::exchange(quiet_, true);
    // Turning undo off clears both stacks, so this path is taken just when both are empty. It is
    // how a freshly loaded text gets its formats without becoming undoable.
    if (!doc->isUndoAvailable() && !doc->isRedoAvailable()) {
        // Nothing to keep: format the text without leaving a step behind.
        doc->setUndoRedoEnabled(false);
        change();
        doc->setUndoRedoEnabled(true);
    } else {
        // Comparing the depths tells whether the change really left a step; a change that altered
        // nothing must not mark the user's last edit as a styling step.
        const int before = doc->availableUndoSteps();
        change();
        if (doc->availableUndoSteps() > before) formatSteps_.insert(doc->availableUndoSteps());
    }
    quiet_ = wasQuiet;
}

void MarkdownTextView::flushFormats() {
    if (!styler_->hasPendingBlockFormats()) return;
    changeFormats([this] { styler_->flushBlockFormats(); });
}

// The insets scale with the zoom and are renewed after the fonts. The flush comes last, to apply
// the paragraph formats recorded while the styler restyled the text.
void MarkdownTextView::setZoom(double zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    document()->setDefaultFont(QFont());
    styler_->setZoom(zoom);
    document()->setDefaultFont(styler_->bodyFont());
    updateInsets();
    applyVerticalInset();
    flushFormats();
}

void MarkdownTextView::setMarkdown(const QString& text) {
    quiet_ = true;
    // `setPlainText` resets the undo history, so depths recorded for the old one would point at
    // unrelated steps.
    formatSteps_.clear();
    setPlainText(normalisedBreaks(text));
    quiet_ = false;
    // No computed inset is -1, so this forces `updateInsets` past its early return and the margins
    // and text width are set again for the new content.
    insets_.second = -1;
    updateInsets();
    insets_ = insets(width(), zoom_);
    applyVerticalInset();
    flushFormats();
}

// Unlike `setMarkdown`, this keeps the undo history: the replacement is one edit block the user
// can undo. It runs quietly, so text coming from outside is not reported back as an edit.
void MarkdownTextView::replaceMarkdown(const QString& text) {
    const QTextCursor before = textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    QTextCursor cursor(document());
    quiet_ = true;
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(normalisedBreaks(text), QTextCharFormat());
    cursor.endEditBlock();
    quiet_ = false;
    flushFormats();
    const int length = static_cast<int>(toPlainText().size());
    // Both ends must fit: anchor 12 and position 4 in a new text of 10 characters are not
    // restored, not even in part.
    if (std::max(anchor, position) <= length) {
        QTextCursor restored(document());
        // Anchor first, then position with the anchor kept, so a selection made backwards stays
        // backwards.
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
}

// Gives the selection from its lower end, whatever direction it was made in. Document positions
// count UTF-16 units with one per paragraph break, as `markdown()` does, so these offsets index
// that string directly.
Range MarkdownTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void MarkdownTextView::applyEdit(const Edit& edit) {
    const std::u16string text = markdown();
    if (edit.range.location < 0 || edit.range.end() > static_cast<std::int64_t>(text.size())) return;
    if (isReadOnly()) return;
    // An edit that replaces text with the same text just moves the selection: no undo step, no
    // edit signal.
    if (std::u16string_view(text).substr(edit.range.location, edit.range.length) != edit.replacement) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(static_cast<int>(edit.range.location));
        cursor.setPosition(static_cast<int>(edit.range.end()), QTextCursor::KeepAnchor);
        // The empty character format keeps the new text from taking over a format at the cursor;
        // its look comes from the styler.
        cursor.insertText(qtext(edit.replacement), QTextCharFormat());
        cursor.endEditBlock();
        flushFormats();
    }
    QTextCursor selection(document());
    const int length = static_cast<int>(toPlainText().size());
    // The wanted selection refers to the text after the edit, so it is clamped to the new length.
    selection.setPosition(std::clamp(static_cast<int>(edit.selection.location), 0, length));
    selection.setPosition(std::clamp(static_cast<int>(edit.selection.end()), 0, length),
                          QTextCursor::KeepAnchor);
    setTextCursor(selection);
    ensureCursorVisible();
}

void MarkdownTextView::applyOptional(const std::optional<Edit>& edit) {
    if (edit) applyEdit(*edit);
}

// Walks down past marked steps to the nearest unmarked one, then undoes everything from the top
// through it. With depth 5 and marks {4, 5}, `edit` stops at 3 and three undos run. QTextEdit's
// own undo is not virtual, so keys and menu have to be routed here.
void MarkdownTextView::undo() {
    auto* doc = document();
    const int depth = doc->availableUndoSteps();
    int edit = depth;
    while (edit > 0 && formatSteps_.contains(edit))
        --edit;
    if (edit == 0) return; // only the look of the text is left to undo
    quiet_ = true;
    for (int step = depth; step >= edit; --step)
        doc->undo();
    quiet_ = false;
    styler_->dropPendingBlockFormats();
    // The single undos were silent, so the whole group is reported once.
    Q_EMIT markdownEdited();
}

void MarkdownTextView::redo() {
    auto* doc = document();
    if (!doc->isRedoAvailable()) return;
    quiet_ = true;
    // The reverse order of `undo`: the edit comes back first, then the loop goes on while the step
    // one depth higher is marked. If the edit ends at depth 3 and 4 is marked, another redo
    // follows.
    doc->redo();
    while (doc->isRedoAvailable() && formatSteps_.contains(doc->availableUndoSteps() + 1))
        doc->redo();
    quiet_ = false;
    styler_->dropPendingBlockFormats();
    Q_EMIT markdownEdited();
}

void MarkdownTextView::keyPressEvent(QKeyEvent* event) {
    // Has to precede the Return handling below, or Return would break the line instead of choosing
    // the highlighted name.
    if (isCompleting()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            event->ignore(); // the completer's list takes them
            return;
        default:
            break;
        }
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return;
    }
    // Enter on the number pad carries the keypad modifier; without this mask it would miss the
    // list-aware newline. Return with Shift, Control or Alt still goes to the base class.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        insertNewline(event);
        return;
    }
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        indentKey(event, MarkdownEditing::Indent::in);
        return;
    }
    if (event->key() == Qt::Key_Backtab) {
        indentKey(event, MarkdownEditing::Indent::out);
        return;
    }
    // The base class types first, so the completion checks below see the text with the new
    // character in it.
    QTextEdit::keyPressEvent(event);
    flushFormats();
    // A lone "[" opens nothing, since `wikiLinkRange` needs "[[" before the caret; the second
    // bracket does.
    if (event->text().endsWith(u'[') && wikiLinkRange())
        startCompletion();
    else if (isCompleting())
        followCompletion();
}

void MarkdownTextView::insertNewline(QKeyEvent* event) {
    // While an input method composes, its text is not yet part of the document, so no list edit is
    // worked out from it.
    if (!composing_) {
        if (auto edit = MarkdownEditing::newline(markdown(), selectedRange())) {
            applyEdit(*edit);
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
    flushFormats();
}

void MarkdownTextView::indentKey(QKeyEvent* event, MarkdownEditing::Indent direction) {
    if (auto edit = MarkdownEditing::indent(markdown(), selectedRange(), direction)) {
        applyEdit(*edit);
        return;
    }
    if (direction == MarkdownEditing::Indent::out) return; // a text view has no plain Shift-Tab
    QTextEdit::keyPressEvent(event);
    flushFormats();
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Set before the base class changes the text, as the styler asks for it during that change. An
    // event that commits one part and goes on composing another still counts as composing.
    composing_ = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    if (!composing_) {
        // Restyling the postponed lines records their paragraph formats, so it must run before the
        // flush.
        styler_->catchUp();
        flushFormats();
        if (event->commitString().endsWith(u'[') && wikiLinkRange()) startCompletion();
    }
}

void MarkdownTextView::insertFromMimeData(const QMimeData* source) {
    // Plain text only: pasted rich text arrives as its text.
    if (source->hasText()) {
        // `textCursor()` is a copy, but inserting through it changes the document itself and
        // replaces a selection.
        textCursor().insertText(normalisedBreaks(source->text()), QTextCharFormat());
        ensureCursorVisible();
    }
    flushFormats();
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // Undo and redo pass over the styling steps, as the keys do.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo")) {
            // The standard connection has to go first, or one click would also run QTextEdit's own
            // undo.
            action->disconnect();
            connect(action, &QAction::triggered, this, &MarkdownTextView::undo);
        } else if (action->objectName() == QLatin1String("edit-redo")) {
            action->disconnect();
            connect(action, &QAction::triggered, this, &MarkdownTextView::redo);
        }
    }
    // `popup` returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    updateInsets();
    applyPendingPlacement();
}

void MarkdownTextView::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    QPointer<MarkdownTextView> self(this);
    // Waits until the show event has been dealt with; the placement itself checks that the view is
    // visible and has a size.
    QTimer::singleShot(0, this, [self] {
        if (self) self->applyPendingPlacement();
    });
}

// --- formatting actions --------------------------------------------------------------------

void MarkdownTextView::setBlock(const MarkdownEditing::BlockStyle& style) {
    // Like the other formatting commands, computes the edit from a snapshot of text and selection,
    // and leaves the bounds check, the read-only check and the undo step to `applyEdit`.
    applyEdit(MarkdownEditing::setBlock(style, markdown(), selectedRange()));
}

void MarkdownTextView::wrap(std::u16string_view marker) {
    applyEdit(MarkdownEditing::toggleWrap(marker, markdown(), selectedRange()));
}

void MarkdownTextView::formatTitle() {
    setBlock(MarkdownEditing::BlockStyle::heading(1));
}
void MarkdownTextView::formatHeading() {
    setBlock(MarkdownEditing::BlockStyle::heading(2));
}
void MarkdownTextView::formatSubheading() {
    setBlock(MarkdownEditing::BlockStyle::heading(3));
}
void MarkdownTextView::formatBody() {
    setBlock(MarkdownEditing::BlockStyle::body());
}
void MarkdownTextView::formatCodeBlock() {
    applyEdit(MarkdownEditing::toggleCodeBlock(markdown(), selectedRange(), std::nullopt));
}
void MarkdownTextView::formatBulletedList() {
    setBlock(MarkdownEditing::BlockStyle::bulleted());
}
void MarkdownTextView::formatNumberedList() {
    setBlock(MarkdownEditing::BlockStyle::numbered());
}
void MarkdownTextView::formatChecklist() {
    setBlock(MarkdownEditing::BlockStyle::checklist());
}
void MarkdownTextView::formatToggleChecked() {
    // No edit means the command found nothing to do here; text and selection then stay as they
    // are.
    applyOptional(MarkdownEditing::toggleTasks(markdown(), selectedRange()));
}
void MarkdownTextView::formatQuote() {
    setBlock(MarkdownEditing::BlockStyle::quote());
}
void MarkdownTextView::formatStrong() {
    wrap(u"**");
}
void MarkdownTextView::formatEmphasis() {
    wrap(u"*");
}
void MarkdownTextView::formatUnderline() {
    applyEdit(MarkdownEditing::toggleTag(u"u", markdown(), selectedRange()));
}
void MarkdownTextView::formatStrikethrough() {
    wrap(u"~~");
}
void MarkdownTextView::formatHighlight() {
    wrap(u"==");
}
void MarkdownTextView::formatInlineCode() {
    wrap(u"`");
}
void MarkdownTextView::formatIndent() {
    applyOptional(MarkdownEditing::indent(markdown(), selectedRange(), MarkdownEditing::Indent::in));
}
void MarkdownTextView::formatOutdent() {
    applyOptional(MarkdownEditing::indent(markdown(), selectedRange(), MarkdownEditing::Indent::out));
}

// --- link completion -----------------------------------------------------------------------

std::optional<Range> MarkdownTextView::wikiLinkRange() const {
    // Looks from the start of the line to the caret, or to the start of the selection. For "see
    // [[Qui" on a line starting at 10 with the caret at 19, the brackets are found at 4 and the
    // result is location 16, length 3. The result holds offsets, not views, so it may outlive this
    // copy of the text.
    const std::u16string text = markdown();
    const auto caret =
        std::min<std::int64_t>(selectedRange().location, static_cast<std::int64_t>(text.size()));
    const auto lineStart = MarkdownEditing::lineRange(caret, text).location;
    const std::u16string_view line(text.data() + lineStart, static_cast<std::size_t>(caret - lineStart));
    // The last "[[" counts, so in "[[A]] [[B" the finished first link does not hide the second
    // one.
    const auto open = line.rfind(u"[[");
    if (open == std::u16string_view::npos) return std::nullopt;
    const auto typed = line.substr(open + 2);
    if (typed.find(u"]]") != std::u16string_view::npos || typed.find(u'|') != std::u16string_view::npos ||
        typed.find(u'#') != std::u16string_view::npos)
        return std::nullopt;
    return Range{lineStart + static_cast<std::int64_t>(open) + 2, static_cast<std::int64_t>(typed.size())};
}

bool MarkdownTextView::isCompleting() const {
    return completer_->popup() && completer_->popup()->isVisible();
}

void MarkdownTextView::startCompletion() {
    followCompletion();
    // An empty list also covers the case without a link, because `followCompletion` clears the
    // names then; past this line `range` holds a value.
    if (names_->rowCount() == 0) return;
    const auto range = wikiLinkRange();
    QTextCursor at(document());
    // Anchored at the start of the fragment, not at the caret, so the list stands under the first
    // letter of the name.
    at.setPosition(static_cast<int>(range->location));
    QRect rect = cursorRect(at);
    rect.setWidth(std::max(260, completer_->popup()->sizeHintForColumn(0) + 24));
    completer_->complete(rect);
    completer_->popup()->setCurrentIndex(QModelIndex()); // nothing chosen until the user moves
}

// Refreshes the names for the current fragment and hides the list when the caret has left the
// link, no name source is set, or nothing matches.
void MarkdownTextView::followCompletion() {
    const auto range = wikiLinkRange();
    if (!range || !linkNames) {
        names_->setStringList({});
        if (isCompleting()) completer_->popup()->hide();
        return;
    }
    const std::u16string text = markdown();
    QStringList names = linkNames(qtext(std::u16string_view(text).substr(range->location, range->length)));
    if (names.size() > completionLimit) names = names.mid(0, completionLimit);
    names_->setStringList(names);
    if (names.isEmpty() && isCompleting()) completer_->popup()->hide();
}

void MarkdownTextView::insertCompletion(const QString& name) {
    // Worked out again at the moment of choosing, so the whole fragment typed by then is replaced.
    const auto range = wikiLinkRange();
    if (!range) return;
    const std::u16string text = markdown();
    const bool closed = std::u16string_view(text).substr(range->end()).starts_with(u"]]");
    std::u16string replacement = name.toStdU16String();
    if (!closed) replacement += u"]]";
    // Choosing "Quillet" for "[[Qui" inserts "Quillet]]" and puts the caret after the brackets.
    // When "]]" already follows, just the name goes in and the caret stops before them.
    const auto caret = range->location + static_cast<std::int64_t>(replacement.size());
    applyEdit({*range, replacement, {caret, 0}});
}

// --- lines and placement -------------------------------------------------------------------

std::int64_t MarkdownTextView::locationOfLine(std::int64_t line) const {
    if (line < 2) return 0;
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(line - 1));
    if (!block.isValid()) return static_cast<std::int64_t>(toPlainText().size());
    return block.position();
}

// Gives the rectangle of the wrapped line at a text offset, in document coordinates that do not
// depend on scrolling. An empty document gives an empty rectangle at the top inset.
QRectF MarkdownTextView::lineRect(std::int64_t location) const {
    auto* layout = document()->documentLayout();
    const QTextBlock block = document()->findBlock(static_cast<int>(location));
    if (!block.isValid() || document()->isEmpty())
        return {0, document()->rootFrame()->frameFormat().topMargin(), 0, 0};
    const QRectF bounds = layout->blockBoundingRect(block);
    const QTextLayout* text = block.layout();
    const QTextLine line = text->lineForTextPosition(static_cast<int>(location - block.position()));
    if (!line.isValid()) return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    // Measured from the first line's own offset, so that line falls on the top of the block. With
    // the block at 100 and lines at 4 and 28, the second line's top is 124.
    const double top = bounds.y() + line.y() - (text->lineCount() > 0 ? text->lineAt(0).y() : 0);
    return {bounds.x() + line.x(), top, line.width(), line.height()};
}

std::optional<TopPlacement> MarkdownTextView::visibleTopLine() const {
    if (document()->isEmpty()) return std::nullopt;
    const double visibleTop = verticalScrollBar()->value();
    const double inset = document()->rootFrame()->frameFormat().topMargin();
    // Probes one pixel below the visible top, but not inside the top inset, where there is no
    // text.
    const int position =
        document()->documentLayout()->hitTest(QPointF(1, std::max(visibleTop, inset) + 1), Qt::FuzzyHit);
    if (position < 0) return std::nullopt;
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid()) return std::nullopt;
    // The offset is negative when the line begins above the visible edge: a block at 480 with the
    // view scrolled to 500 gives -20.
    return TopPlacement{block.blockNumber() + 1, lineRect(block.position()).y() - visibleTop};
}

void MarkdownTextView::applyPendingPlacement() {
    if (!pendingPlacement_ || !isVisible() || width() <= 0 || viewport()->height() <= 0) return;
    // Taken out before it is used, so a resize caused by the steps below does not place the view a
    // second time.
    const TopPlacement placement = *std::exchange(pendingPlacement_, std::nullopt);
    const auto target = std::min<std::int64_t>(static_cast<std::int64_t>(toPlainText().size()),
                                               locationOfLine(placement.line));
    QTextCursor caret(document());
    caret.setPosition(static_cast<int>(target));
    // Comes before the scrolling, because setting the cursor may itself scroll to show the caret.
    setTextCursor(caret);
    auto* bar = verticalScrollBar();
    // Inverts `visibleTopLine`: a line at 480 with offset -20 scrolls back to 500. The result is
    // kept between 0 and the bar's maximum, so a line near the end may stand lower than asked.
    const double y = std::min<double>(std::max(0.0, lineRect(target).y() - placement.offset), bar->maximum());
    bar->setValue(static_cast<int>(std::lround(y)));
    setFocus(Qt::OtherFocusReason);
}

} // namespace quillet
