/*
 * Builds a tag's context menu once, from the tag as it was at that moment. The actions hold copies
 * of what they need from the tag but refer to the model, which must outlive the menu.
 */
#include "Views/TagViews/TagMenu.hpp"

#include "Views/Symbol.hpp"
#include "Views/TagViews/TagDot.hpp"

namespace quillet {

QIcon TagMenu::colorIcon(TagColor color) {
    if (auto tint = TagDot::color(color)) return Symbol::icon("circle.fill", *tint);
    return Symbol::icon("circle");
}

TagMenu::TagMenu(AppModel& model, const TagSummary& tag, std::function<void(NameIconSheet::Target)> editing,
                 QWidget* parent)
    : QMenu(parent) {
    addAction("编辑名称与图标…", this, [tag, editing] {
        // An empty `editing` leaves this item without effect.
        if (editing) editing(NameIconSheet::Target::tag(tag));
    });
    QMenu* colors = addMenu("颜色");
    for (TagColor color : {TagColor::none, TagColor::red, TagColor::orange, TagColor::yellow, TagColor::green,
                           TagColor::blue, TagColor::purple, TagColor::gray}) {
        // The current colour is not marked; choosing it stores it again. The emoji stays.
        colors->addAction(colorIcon(color), TagDot::colorName(color), this,
                          [&model, tag, color] { model.setTagAppearance(tag, color, tag.emoji); });
    }
    // Title and action use the same stored state: a tag pinned when the menu was built is
    // unpinned, even if that has changed since.
    addAction(tag.pinned ? "从侧栏移除" : "固定到侧栏", this,
              [&model, id = tag.id, pinned = tag.pinned] { model.setTagPinned(id, !pinned); });
    addSeparator();
    QAction* remove = addAction("删除标签", this, [&model, id = tag.id] { model.deleteTag(id); });
    remove->setObjectName("destructive");
}

} // namespace quillet
