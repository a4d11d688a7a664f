/*
 * Shows a document's tags as chips and passes each edit on to the model. New tags come in through
 * the setters, which rebuild the chips only when the list differs. A chip derives its mark,
 * buttons and capsule from its tag and knows nothing of the model: the editor gives it callbacks.
 * Those read the document's id when pressed, so a chip kept across a change of document acts on
 * the current one. The menu is filled afresh from the library each time it opens.
 */
#include "Views/TagViews/TagEditor.hpp"

#include "Views/Color.hpp"
#include "Views/PlatformText.hpp"
#include "Views/Sheets/SheetText.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/FlowLayout.hpp"
#include "Views/TagViews/TagDotLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet {
namespace {

QString symbolFor(TagChip::Button button) {
    return button == TagChip::Button::confirm ? "checkmark" : "xmark";
}

// The caption-2 size of the source mark.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

} // namespace

// --- chip --------------------------------------------------------------------------------------

TagChip::Look TagChip::look(const DocumentTag& item) {
    // The source decides the mark, while pending decides the buttons first. A pending AI tag gets
    // sparkles, confirm and reject in a warning capsule; once confirmed it keeps the sparkles and
    // gets only remove. A manual tag has no mark and gets remove.
    Look look;
    switch (item.source) {
    case TagSource::manual:
        break;
    case TagSource::ai:
        look.mark = "sparkles";
        look.markHelp = item.pending ? "AI 加的，把握不大，等你确认" : "AI 加的";
        break;
    case TagSource::file:
        look.mark = "doc.text";
        look.markHelp = "文档里写的标签（Front Matter 或 #标签），改文件才能去掉";
        break;
    }
    if (item.pending) {
        look.buttons = {Button::confirm, Button::reject};
        look.warning = true;
    } else if (item.source != TagSource::file) {
        look.buttons = {Button::remove};
    }
    return look;
}

QString TagChip::help(Button button) {
    switch (button) {
    case Button::confirm:
        return "确认这个标签";
    case Button::reject:
        return "不要这个标签";
    case Button::remove:
        return "去掉这个标签";
    }
    // Reached only with a value outside the enum; the switch covers each named button.
    return {};
}

TagChip::TagChip(DocumentTag item, std::function<void()> remove, std::function<void()> confirm,
                 std::function<void()> reject, QWidget* parent)
    : QWidget(parent), item_(std::move(item)) {
    // The smaller font is set before the children are made, since the icon sizes below are
    // measured from it and the name label inherits it.
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    setFont(callout);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);

    std::optional<QString> emoji;
    if (item_.tag.emoji) emoji = QString::fromStdString(*item_.tag.emoji);
    row->addWidget(new TagDotLabel(TagDot(item_.tag.color, emoji, 7), this));
    auto* name = new QLabel(QString::fromStdString(item_.tag.name), this);
    // Without this a name that looks like markup would be rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name);

    const Look shown = look(item_);
    if (!shown.mark.isEmpty()) {
        auto* mark = new QLabel(this);
        const int side = QFontMetrics(captionFont(font())).height();
        mark->setPixmap(Symbol::icon(shown.mark, Color::secondary()).pixmap(side, side));
        mark->setToolTip(shown.markHelp);
        mark->setAccessibleName(shown.markHelp);
        mark->setObjectName("sourceMark");
        row->addWidget(mark);
    }
    for (Button which : shown.buttons) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIcon(Symbol::icon(symbolFor(which)));
        const int side = QFontMetrics(font()).height() - 2;
        button->setIconSize(QSize(side, side));
        button->setToolTip(help(which));
        button->setAccessibleName(help(which));
        // `button()` finds the button by this property.
        button->setProperty("chipButton", int(which));
        button->setStyleSheet("QToolButton { border: none; padding: 0; }");
        button->setCursor(Qt::PointingHandCursor);
        const auto& action = which == Button::confirm ? confirm : which == Button::reject ? reject : remove;
        // The capture copies the function itself, though `action` is a reference. That is needed
        // because the constructor's parameters are gone by the time of a click. An empty callback
        // makes the click do nothing.
        connect(button, &QToolButton::clicked, this, [action] {
            if (action) action();
        });
        row->addWidget(button);
    }
}

// Returns null when the chip's look has no such button, as for remove on a pending tag.
QToolButton* TagChip::button(Button which) const {
    for (auto* button : findChildren<QToolButton*>())
        if (button->property("chipButton").toInt() == int(which)) return button;
    return nullptr;
}

void TagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit inside the widget, so that the border of width 1 is not clipped at the edge. A
    // radius of half the height makes the ends round.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    if (item_.pending) {
        QColor border = Color::warning();
        border.setAlphaF(0.5);
        painter.setBrush(Color::warningLight());
        painter.setPen(QPen(border, 1));
    } else {
        QColor fill = Color::secondary();
        fill.setAlphaF(0.12);
        painter.setBrush(fill);
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(bounds, radius, radius);
}

// --- editor ------------------------------------------------------------------------------------

std::vector<TagSummary> TagEditor::menuTags(const std::vector<TagSummary>& library,
                                            const std::vector<DocumentTag>& tags) {
    std::vector<TagSummary> offered;
    for (const TagSummary& tag : library) {
        // The limit counts the tags offered, not those looked at. With 40 library tags of which
        // the first 5 are on the document, the menu offers the 6th to the 35th.
        if (offered.size() == menuLimit) break;
        const bool onDocument = std::any_of(tags.begin(), tags.end(),
                                            [&](const DocumentTag& item) { return item.tag.id == tag.id; });
        if (!onDocument) offered.push_back(tag);
    }
    return offered;
}

bool TagEditor::canAdd(const QString& text) {
    return SheetText::hasText(text);
}

TagEditor::TagEditor(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    empty_ = new QLabel("没有标签", this);
    descriptionStyle(empty_);
    column->addWidget(empty_);

    chipArea_ = new QWidget(this);
    flow_ = new FlowLayout(6, chipArea_);
    QSizePolicy chipPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The chips wrap, so a narrower editor needs a taller area. The policy must say so for the
    // column to ask for the height at its width.
    chipPolicy.setHeightForWidth(true);
    chipArea_->setSizePolicy(chipPolicy);
    column->addWidget(chipArea_);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText("添加标签");
    field_->setAccessibleName("添加标签");
    field_->setClearButtonEnabled(false);
    row->addWidget(field_, 1);
    addButton_ = new QPushButton("添加", this);
    // In a dialog a push button is auto-default, and Return in the field could then click it as
    // well as emit `returnPressed`.
    addButton_->setAutoDefault(false);
    row->addWidget(addButton_);
    menuButton_ = new QToolButton(this);
    menuButton_->setIcon(Symbol::icon("tag"));
    menuButton_->setToolTip("从已有标签里选");
    menuButton_->setAccessibleName("从已有标签里选");
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    // `setMenu` does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(menuButton_);
    menuButton_->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &TagEditor::fillMenu);
    row->addWidget(menuButton_);
    column->addLayout(row);

    // Return adds whatever the field holds; the model ignores a blank name.
    connect(field_, &QLineEdit::returnPressed, this, &TagEditor::add);
    connect(addButton_, &QPushButton::clicked, this, &TagEditor::add);
    auto follow = [this] { addButton_->setEnabled(canAdd(field_->text())); };
    connect(field_, &QLineEdit::textChanged, this, follow);
    // Run once by hand, because no `textChanged` has come yet and the button would start enabled
    // over an empty field.
    follow();
    connect(&model_, &AppModel::summaryChanged, this, &TagEditor::followLibraryTags);
    followLibraryTags();
    // Needed even without tags: `setTags` returns early for an empty list equal to the initial
    // one, so this call is what first shows the empty label and hides the chip area.
    rebuildChips();
}

void TagEditor::setDocument(const DocumentRecord& document, std::vector<DocumentTag> tags) {
    // A half-typed name survives new data for the same document and is dropped on a change to
    // another. With no document set yet the ids differ too, so the first call also clears.
    if (documentID_ != document.id) field_->clear();
    documentID_ = document.id;
    setTags(std::move(tags));
}

void TagEditor::setTags(std::vector<DocumentTag> tags) {
    // Equal tags keep the existing chips, so a repeated announcement does not destroy and recreate
    // their widgets.
    if (tags == tags_) return;
    tags_ = std::move(tags);
    rebuildChips();
}

// Empty until a document is set; otherwise a list of one, the form in which the model takes the
// documents to tag.
std::vector<std::int64_t> TagEditor::documentIDs() const {
    if (!documentID_) return {};
    return {*documentID_};
}

void TagEditor::add() {
    model_.addTag(field_->text().toStdString(), documentIDs());
    // Clearing comes after the text is read, and through `textChanged` it also updates the add
    // button.
    field_->clear();
}

std::vector<TagChip*> TagEditor::chips() const {
    std::vector<TagChip*> shown;
    for (int i = 0; i < flow_->count(); ++i)
        if (auto* chip = qobject_cast<TagChip*>(flow_->itemAt(i)->widget())) shown.push_back(chip);
    return shown;
}

void TagEditor::rebuildChips() {
    while (QLayoutItem* item = flow_->takeAt(0)) {
        // Taking an item out of the layout frees neither the item nor its widget, so both are
        // deleted here. Pointers got from `chips()` are invalid after a rebuild.
        delete item->widget();
        delete item;
    }
    for (const DocumentTag& item : tags_) {
        const std::int64_t tagID = item.tag.id;
        auto* chip = new TagChip(
            item,
            [this, tagID] {
                if (documentID_) model_.removeTag(tagID, {*documentID_});
            },
            [this, tagID] {
                if (documentID_) model_.confirmPendingTag(*documentID_, tagID);
            },
            [this, tagID] {
                if (documentID_) model_.rejectPendingTag(tagID, *documentID_);
            },
            chipArea_);
        flow_->addWidget(chip);
    }
    empty_->setVisible(tags_.empty());
    chipArea_->setVisible(!tags_.empty());
    // Another set of chips can need another height, so the column is asked to measure the area
    // again.
    chipArea_->updateGeometry();
}

void TagEditor::followLibraryTags() {
    menuButton_->setEnabled(!model_.summary().tags.empty());
}

void TagEditor::fillMenu() {
    QMenu* menu = menuButton_->menu();
    menu->clear();
    for (const TagSummary& tag : menuTags(model_.summary().tags, tags_)) {
        // The name is captured by value because the offered list is a temporary that ends with
        // this function. The tag is then added by name, the same way as a typed one.
        menu->addAction(PlatformText::menuTitle(QString::fromStdString(tag.name)), this,
                        [this, name = tag.name] { model_.addTag(name, documentIDs()); });
    }
}

} // namespace quillet
