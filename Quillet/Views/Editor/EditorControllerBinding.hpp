// The source editor bound to the document's editor controller: text both ways, the revision,
// link names from the controller's link index, the opening line and the top line handed back.
// `makeEditor` builds the editor and keeps it following the controller's revision.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/EditorController.hpp"
#include "Views/Editor/SourceEditorBinding.hpp"

#include <memory>

class QWidget;

namespace quillet {

class MarkdownEditor;

class EditorControllerBinding final : public SourceEditorBinding {
public:
    explicit EditorControllerBinding(std::shared_ptr<EditorController> controller);

    QString text() const override;
    void setText(const QString& text) override;
    std::int64_t revision() const override;
    QStringList linkNames(const QString& fragment, int limit) const override;
    std::optional<TopPlacement> takeInitialPlacement() override;
    void setVisibleTop(std::function<std::optional<TopPlacement>()> visibleTop) override;

    // The source editor for the controller at the reader's zoom; it reloads its text whenever
    // the controller replaces the text itself.
    static MarkdownEditor* makeEditor(const std::shared_ptr<EditorController>& controller, double zoom,
                                      QWidget* parent = nullptr);

private:
    std::shared_ptr<EditorController> controller_;
};

} // namespace quillet
