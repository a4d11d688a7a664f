/*
 * Lets the user choose which held folders to import, in a window-modal dialog that works on its
 * own copy of the project list. The set of selected roots is the state that counts: checkboxes
 * edit it, refresh() derives the accept button from it, and acceptChosen() sends the chosen roots
 * to the model. The model is held by reference and must outlive the dialog.
 */
#include "Views/DocumentListView/HeldProjectsSheet.hpp"

#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/ElidedLabel.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet {
namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// One line of secondary text, cut short where it does not fit: the middle of a path, the end
// of a list of titles.
ElidedLabel* oneLine(const QString& full, Qt::TextElideMode mode, QWidget* parent) {
    // The label may draw a shortened text, so the full string also goes into the tooltip and the
    // accessible name.
    auto* label = new ElidedLabel(full, mode, parent);
    descriptionStyle(label);
    label->setToolTip(BannerCard::plainToolTip(full));
    label->setAccessibleName(full);
    // A small minimum lets the layout squeeze the label and elide it, rather than let a long path
    // widen the row.
    label->setMinimumWidth(40);
    return label;
}

// A row that toggles its checkbox wherever it is clicked, as a checkbox's label does.
class ToggleRow final : public QWidget {
public:
    ToggleRow(QCheckBox* box, QWidget* parent) : QWidget(parent), box_(box) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must land inside the row, so pressing and then dragging away cancels the
        // click. A click on the checkbox itself is consumed there and doesn't toggle twice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->toggle();
    }

private:
    QCheckBox* box_;
};

} // namespace

// Adds up documents, not folders: with projects of 120, 30 and 8 and the first and last selected,
// the result is 128. A selected root that matches no project adds nothing.
std::int64_t HeldProjectsSheet::selectedCount(const std::vector<HeldProject>& projects,
                                              const std::set<std::string>& selected) {
    std::int64_t count = 0;
    for (const HeldProject& project : projects)
        if (selected.contains(project.root)) count += project.count;
    return count;
}

QString HeldProjectsSheet::acceptTitle(std::int64_t count) {
    if (count < 1) return "收录";
    return "收录 " + QLocale().toString(qlonglong(count)) + " 篇";
}

HeldProjectsSheet::HeldProjectsSheet(AppModel& model, std::vector<HeldProject> projects, QWidget* parent)
    : QDialog(parent), model_(model), projects_(std::move(projects)) {
    // Matches the boxes, which start checked. Their signals are connected after that, so the set
    // has to be filled by hand.
    for (const HeldProject& project : projects_)
        selected_.insert(project.root);
    setWindowTitle("收录这些文件夹？");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* heading = new QLabel("收录这些文件夹？", this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    const QString home = TildePath::home();
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    for (std::size_t n = 0; n < projects_.size(); ++n) {
        const HeldProject& project = projects_[n];
        // Starts without a parent because the row needs the box in its constructor; the box is
        // moved into the row further down.
        auto* box = new QCheckBox;
        box->setChecked(true);
        box->setAccessibleName(text(project.name));
        boxes_.push_back(box);
        auto* row = new ToggleRow(box, rows);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 8, 0, 8);
        rowLayout->setSpacing(8);
        box->setParent(row);
        rowLayout->addWidget(box, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* name = oneLine(text(project.name), Qt::ElideRight, row);
        // oneLine() has already applied the secondary style, so the headline font and the dialog's
        // own palette must be set after it.
        name->setFont(headline);
        name->setPalette(palette());
        top->addWidget(name, 1);
        auto* count = new QLabel(QLocale().toString(qlonglong(project.count)) + " 篇", row);
        count->setTextFormat(Qt::PlainText);
        descriptionStyle(count);
        top->addWidget(count);
        column->addLayout(top);
        // Eliding in the middle keeps the start of the path and the last folder name readable.
        column->addWidget(oneLine(TildePath::abbreviated(text(project.root), home), Qt::ElideMiddle, row));
        if (!project.sampleTitles.empty()) {
            QStringList titles;
            for (const std::string& title : project.sampleTitles)
                titles << text(title);
            column->addWidget(oneLine(titles.join("、"), Qt::ElideRight, row));
        }
        rowLayout->addLayout(column, 1);
        rowsLayout->addWidget(row);
        // Dividers go between rows and not after the last one: three projects get two.
        if (n + 1 < projects_.size()) {
            auto* divider = new QFrame(rows);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet("color: rgba(128, 128, 128, 60);");
            rowsLayout->addWidget(divider);
        }
        // The lambda owns a copy of the root. Connecting after setChecked(true) matters, since the
        // slot ends in refresh(), which needs the accept button that is created later.
        connect(box, &QCheckBox::toggled, this, [this, root = project.root](bool on) {
            if (on)
                selected_.insert(root);
            else
                selected_.erase(root);
            refresh();
        });
    }

    area_ = new QScrollArea(this);
    // The scroll area takes ownership of the rows widget, which was created without a parent.
    area_->setWidget(rows);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->adjustSize();
    const int rowsHeight = rows->sizeHint().height();
    // A short list makes the area as tall as its rows, capped at the maximum; from scrollingFrom
    // projects on, the maximum is used without regard to the measured height.
    if (projects_.size() < scrollingFrom)
        area_->setFixedHeight(std::min(rowsHeight, listMaximum));
    else
        area_->setFixedHeight(listMaximum);
    layout->addWidget(area_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    later_ = new QPushButton("以后再说", this);
    // Keeps Enter from triggering this button when it has focus, leaving the accept button as the
    // default.
    later_->setAutoDefault(false);
    connect(later_, &QPushButton::clicked, this, [this] {
        // Putting the decision off also dismisses the banner in the model, before the dialog
        // closes as rejected.
        model_.dismissHeldBanner();
        reject();
    });
    accept_ = new QPushButton(this);
    accept_->setDefault(true);
    connect(accept_, &QPushButton::clicked, this, &HeldProjectsSheet::acceptChosen);
    buttons->addWidget(later_);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
    refresh();
}

void HeldProjectsSheet::refresh() {
    const std::int64_t count = selectedCount(projects_, selected_);
    accept_->setText(acceptTitle(count));
    // The test is on documents, so checked folders that hold none between them still leave the
    // button disabled.
    accept_->setEnabled(count >= 1);
}

void HeldProjectsSheet::acceptChosen() {
    // Repeats the button's condition, so the slot does nothing with an empty choice however it is
    // called.
    if (selectedCount(projects_, selected_) < 1) return;
    std::vector<std::string> roots;
    // Walks the projects rather than the set, so the roots reach the model in the order the rows
    // are shown.
    for (const HeldProject& project : projects_)
        if (selected_.contains(project.root)) roots.push_back(project.root);
    model_.acceptHeldProjects(std::move(roots));
    accept();
}

} // namespace quillet
