/*
 * Joins a Markdown text view, a find bar and a binding to the edited document. An edit in the view
 * is written to the binding at once, while text from the binding is loaded only when its revision
 * differs from the last one recorded here. The binding also gets a callback that reports the
 * view's top line, which the destructor takes back. Searching works on the view's own document and
 * moves its cursor, so the next search continues from the last match.
 */
#include "Views/Editor/MarkdownEditor.hpp"

#include "Views/Editor/MarkdownTextView.hpp"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {

MarkdownEditor::MarkdownEditor(std::shared_ptr<SourceEditorBinding> editor, double zoom, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), zoomValue_(zoom) {
    setObjectName("markdownEditor");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildFindBar();
    layout->addWidget(findBar_);
    view_ = new MarkdownTextView(zoom, this);
    view_->setObjectName("markdownTextView");
    layout->addWidget(view_, 1);

    // The view's callback holds the binding weakly, so it neither keeps a replaced binding alive
    // nor uses a dead one; it then offers no names.
    std::weak_ptr<SourceEditorBinding> weakEditor = editor_;
    view_->linkNames = [weakEditor](const QString& fragment) {
        auto editor = weakEditor.lock();
        return editor ? editor->linkNames(fragment, MarkdownTextView::completionLimit) : QStringList();
    };
    // Text goes in before the placement, which refers to its lines. The edit signal is connected
    // further down, so this first load cannot be written back as an edit.
    view_->setMarkdown(editor_->text());
    view_->setPendingPlacement(editor_->takeInitialPlacement());
    QPointer<MarkdownTextView> weakView(view_);
    editor_->setVisibleTop([weakView]() -> std::optional<TopPlacement> {
        if (!weakView) return std::nullopt;
        return weakView->visibleTopLine();
    });
    revision_ = editor_->revision();
    connect(view_, &MarkdownTextView::markdownEdited, this, [this] {
        if (editor_) editor_->setText(view_->toPlainText());
    });

    // Ctrl+F is the menu bar's: its find command opens this editor's bar in source mode. A
    // second action for the key here would make it ambiguous, and neither would run.
    setFocusProxy(view_);
}

// The binding may outlive this widget, so its callback is cleared here instead of being left
// pointing at a view that is going away.
MarkdownEditor::~MarkdownEditor() {
    if (editor_) editor_->setVisibleTop(nullptr);
}

// A null binding keeps the current one. Zoom is applied even when the revision is unchanged and
// the text stays as it is.
void MarkdownEditor::refresh(std::shared_ptr<SourceEditorBinding> editor, double zoom) {
    if (editor && editor != editor_) {
        editor_ = std::move(editor);
        std::weak_ptr<SourceEditorBinding> weakEditor = editor_;
        view_->linkNames = [weakEditor](const QString& fragment) {
            auto bound = weakEditor.lock();
            return bound ? bound->linkNames(fragment, MarkdownTextView::completionLimit) : QStringList();
        };
    }
    zoomValue_ = zoom;
    view_->setZoom(zoom);
    if (!editor_ || editor_->revision() == revision_) return;
    // Recorded before the text is replaced, so a refresh set off by the replacement finds the
    // revision already current and stops.
    revision_ = editor_->revision();
    view_->replaceMarkdown(editor_->text());
}

void MarkdownEditor::buildFindBar() {
    findBar_ = new QWidget(this);
    findBar_->setObjectName("sourceFindBar");
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    findField_ = new QLineEdit(findBar_);
    findField_->setPlaceholderText(QStringLiteral("在源码中查找"));
    findField_->setClearButtonEnabled(true);
    findField_->setMaximumWidth(360);
    findStatus_ = new QLabel(findBar_);
    auto* previous = new QToolButton(findBar_);
    previous->setText(QStringLiteral("上一个"));
    auto* next = new QToolButton(findBar_);
    next->setText(QStringLiteral("下一个"));
    auto* done = new QToolButton(findBar_);
    done->setText(QStringLiteral("完成"));
    row->addStretch(1);
    row->addWidget(findField_, 1);
    row->addWidget(findStatus_);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);
    row->addStretch(1);
    connect(findField_, &QLineEdit::returnPressed, this, [this] {
        // returnPressed carries no modifiers, so Shift is read from the application's keyboard
        // state.
        const bool shifted = (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
        find(shifted ? ReaderViewState::FindDirection::backward : ReaderViewState::FindDirection::forward);
    });
    connect(previous, &QToolButton::clicked, this, &MarkdownEditor::findPrevious);
    connect(next, &QToolButton::clicked, this, &MarkdownEditor::findNext);
    connect(done, &QToolButton::clicked, this, &MarkdownEditor::hideFindBar);
    auto* escape = new QAction(findBar_);
    escape->setShortcut(Qt::Key_Escape);
    // Escape closes the bar only while focus is inside it; in the text view the key keeps its
    // usual meaning.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, &MarkdownEditor::hideFindBar);
    findBar_->addAction(escape);
    findBar_->hide();
}

void MarkdownEditor::showFindBar() {
    findBar_->show();
    const QString selected = view_->textCursor().selectedText();
    // Qt marks line breaks in selected text with a paragraph separator. A selection across lines,
    // or none, leaves the previous search term in place.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) findField_->setText(selected);
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void MarkdownEditor::hideFindBar() {
    findBar_->hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void MarkdownEditor::findNext() {
    find(ReaderViewState::FindDirection::forward);
}
void MarkdownEditor::findPrevious() {
    find(ReaderViewState::FindDirection::backward);
}

// An empty term counts as matched, so it shows no failure. Otherwise the search runs from the
// cursor and, if that fails, once more from the far end.
void MarkdownEditor::find(ReaderViewState::FindDirection direction) {
    const bool backwards = direction == ReaderViewState::FindDirection::backward;
    const QString text = findField_->text();
    if (text.isEmpty()) {
        findMatched_ = true;
        findStatus_->clear();
        return;
    }
    QTextDocument::FindFlags flags;
    if (backwards) flags |= QTextDocument::FindBackward;
    auto* document = view_->document();
    // With a selection, Qt searches on from its end, or back from its start, so repeating the
    // command steps past the match selected last time.
    QTextCursor found = document->find(text, view_->textCursor(), flags);
    if (found.isNull()) {
        // Round the end of the text.
        QTextCursor from(document);
        // A new cursor stands at position 0, which is right for searching forward; searching
        // backward has to start at the end.
        if (backwards) from.movePosition(QTextCursor::End);
        found = document->find(text, from, flags);
    }
    findMatched_ = !found.isNull();
    findStatus_->setText(findMatched_ ? QString() : QStringLiteral("没有找到"));
    if (findMatched_) {
        view_->setTextCursor(found);
        view_->ensureCursorVisible();
    }
}

} // namespace quillet
