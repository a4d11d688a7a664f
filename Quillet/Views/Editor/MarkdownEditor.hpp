// The source editor as the reader column shows it: the Markdown text view bound to the
// document's editing model and the reader's zoom, with a find bar of its own above the text.
// Text flows to the model on every change; it flows back only when the model's revision moves
// (`refresh`), so typing never reloads the view. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/ReaderViewState.hpp"
#include "Views/Editor/SourceEditorBinding.hpp"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;

namespace quillet {

class MarkdownTextView;

class MarkdownEditor final : public QWidget {
    Q_OBJECT

public:
    MarkdownEditor(std::shared_ptr<SourceEditorBinding> editor, double zoom, QWidget* parent = nullptr);
    ~MarkdownEditor() override;

    MarkdownTextView* textView() const { return view_; }
    const std::shared_ptr<SourceEditorBinding>& editor() const { return editor_; }
    std::int64_t shownRevision() const { return revision_; }

    // Takes a (new) model and the reader's zoom; reloads the text only when the model's
    // revision differs from the one shown.
    void refresh(std::shared_ptr<SourceEditorBinding> editor, double zoom);
    void refresh() { refresh(editor_, zoomValue_); }
    void setZoom(double zoom) { refresh(editor_, zoom); }

    // The find bar: the menu's find commands reach these in source mode.
    QWidget* findBar() const { return findBar_; }
    QLineEdit* findField() const { return findField_; }
    bool findMatched() const { return findMatched_; }

public slots:
    void showFindBar();
    void hideFindBar();
    void findNext();
    void findPrevious();

private:
    void buildFindBar();
    void find(ReaderViewState::FindDirection direction);

    std::shared_ptr<SourceEditorBinding> editor_;
    double zoomValue_ = 1.0;
    std::int64_t revision_ = 0;
    MarkdownTextView* view_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findStatus_ = nullptr;
    bool findMatched_ = true;
};

} // namespace quillet
