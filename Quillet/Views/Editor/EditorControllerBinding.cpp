/*
 * Adapts an editor controller to the interface the source editor works through, turning QString
 * into UTF-8 std::string and back at the border. The editor shares ownership of the binding and
 * the binding that of the controller, so the controller outlives both.
 */
#include "Views/Editor/EditorControllerBinding.hpp"

#include "Views/Editor/MarkdownEditor.hpp"

#include <QPointer>

namespace quillet {

EditorControllerBinding::EditorControllerBinding(std::shared_ptr<EditorController> controller)
    : controller_(std::move(controller)) {}

QString EditorControllerBinding::text() const {
    return QString::fromStdString(controller_->text());
}

void EditorControllerBinding::setText(const QString& text) {
    controller_->setText(text.toStdString());
}

std::int64_t EditorControllerBinding::revision() const {
    return controller_->revision();
}

QStringList EditorControllerBinding::linkNames(const QString& fragment, int limit) const {
    QStringList names;
    // The limit must not be negative, since the cast to size_t would turn it into a huge count.
    for (const auto& name :
         controller_->linkIndex().suggestions(fragment.toStdString(), static_cast<std::size_t>(limit)))
        names << QString::fromStdString(name);
    return names;
}

std::optional<TopPlacement> EditorControllerBinding::takeInitialPlacement() {
    return controller_->takeInitialPlacement();
}

void EditorControllerBinding::setVisibleTop(std::function<std::optional<TopPlacement>()> visibleTop) {
    controller_->visibleTop = std::move(visibleTop);
}

MarkdownEditor* EditorControllerBinding::makeEditor(const std::shared_ptr<EditorController>& controller,
                                                    double zoom, QWidget* parent) {
    auto* editor = new MarkdownEditor(std::make_shared<EditorControllerBinding>(controller), zoom, parent);
    QPointer<MarkdownEditor> weak(editor);
    // With the editor as context object, Qt drops the connection when the editor is destroyed,
    // even if the controller lives on.
    QObject::connect(controller.get(), &EditorController::revisionChanged, editor, [weak] {
        if (weak) weak->refresh();
    });
    return editor;
}

} // namespace quillet
