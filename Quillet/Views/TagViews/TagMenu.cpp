#include "Views/TagViews/TagMenu.hpp"

#include "Views/Symbol.hpp"
#include "Views/TagViews/TagDot.hpp"

namespace quillet {

QString TagMenu::colorName(TagColor color) {
    switch (color) {
    case TagColor::none:
        return "无颜色";
    case TagColor::red:
        return "红色";
    case TagColor::orange:
        return "橙色";
    case TagColor::yellow:
        return "黄色";
    case TagColor::green:
        return "绿色";
    case TagColor::blue:
        return "蓝色";
    case TagColor::purple:
        return "紫色";
    case TagColor::gray:
        return "灰色";
    }
    return {};
}

QIcon TagMenu::colorIcon(TagColor color) {
    if (auto tint = TagDot::color(color)) return Symbol::icon("circle.fill", *tint);
    return Symbol::icon("circle");
}

TagMenu::TagMenu(AppModel& model, const TagSummary& tag, std::function<void(NameIconSheet::Target)> editing,
                 QWidget* parent)
    : QMenu(parent) {
    addAction("编辑名称与图标…", this, [tag, editing] {
        if (editing) editing(NameIconSheet::Target::tag(tag));
    });
    QMenu* colors = addMenu("颜色");
    for (TagColor color : {TagColor::none, TagColor::red, TagColor::orange, TagColor::yellow, TagColor::green,
                           TagColor::blue, TagColor::purple, TagColor::gray}) {
        // The current colour is not marked; choosing it stores it again. The emoji stays.
        colors->addAction(colorIcon(color), colorName(color), this,
                          [&model, tag, color] { model.setTagAppearance(tag, color, tag.emoji); });
    }
    addAction(tag.pinned ? "从侧栏移除" : "固定到侧栏", this,
              [&model, id = tag.id, pinned = tag.pinned] { model.setTagPinned(id, !pinned); });
    addSeparator();
    QAction* remove = addAction("删除标签", this, [&model, id = tag.id] { model.deleteTag(id); });
    remove->setObjectName("destructive");
}

} // namespace quillet
