#include "Views/TagViews/TagMenu.hpp"

#include "Views/Color.hpp"
#include "Views/TagViews/TagDot.hpp"

#include <QPainter>
#include <QPixmap>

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
    QPixmap picture(32, 32);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    TagDot(color, std::nullopt, 10).paint(&painter, QRectF(0, 0, 16, 16), QFont(), Color::secondary());
    return QIcon(picture);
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
        QAction* item = colors->addAction(colorIcon(color), colorName(color), this,
                                          [&model, tag, color] { model.setTagAppearance(tag, color); });
        item->setCheckable(true);
        item->setChecked(tag.color == color);
    }
    addAction(tag.pinned ? "从侧栏移除" : "固定到侧栏", this,
              [&model, id = tag.id, pinned = tag.pinned] { model.setTagPinned(id, !pinned); });
    addSeparator();
    QAction* remove = addAction("删除标签", this, [&model, id = tag.id] { model.deleteTag(id); });
    remove->setObjectName("destructive");
}

} // namespace quillet
