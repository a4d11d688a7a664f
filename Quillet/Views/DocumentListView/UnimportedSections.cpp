/*
 * Shows what the library holds back as a scrolling list with a button for each entry. The model is
 * first read into plain sections; refresh compares these with the ones on screen and rebuilds the
 * widgets only when they differ. A click performs the entry's action on the model and leaves the
 * rows alone. They change when one of the model's signals for summary, configuration or last
 * report runs refresh.
 */
#include "Views/DocumentListView/UnimportedSections.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet {
namespace {

// The number is grouped by the default locale, so 1234 reads "1,234 篇" where the comma separates
// thousands.
QString counted(std::int64_t count) {
    return QLocale().toString(qlonglong(count)) + " 篇";
}

} // namespace

// A section is added only when it has rows, so the result can be empty. Scanned items come before
// sources.
std::vector<UnimportedSection> UnimportedSections::sections(const AppModel& model) {
    using Action = UnimportedEntry::Action;
    std::vector<UnimportedSection> made;
    const LibrarySummary& summary = model.summary();

    UnimportedSection scanned{"已扫描，不显示", {}};
    // Each held project gets its own row, while dependencies and ignored documents get one row for
    // their whole count.
    for (const HeldProject& project : summary.heldProjects)
        scanned.rows.push_back({QString::fromStdString(project.name), "folder.badge.questionmark",
                                "待确认 · " + counted(project.count), "查看", Action::confirmHeld,
                                ImportScopeGroup::claudeCode, project.root});
    if (summary.dependencies >= 1)
        scanned.rows.push_back(
            {"依赖目录", "shippingbox", counted(summary.dependencies), "查看", Action::showDependencies});
    if (summary.ignored >= 1)
        scanned.rows.push_back(
            {"你移除的与重复副本", "eye.slash", counted(summary.ignored), "查看", Action::showIgnored});
    if (!scanned.rows.empty()) made.push_back(std::move(scanned));

    // The groups switched off that the sidebar lists dimmed: skipped documents, or, without a
    // scan's counts, a tool that seems installed.
    UnimportedSection sources{"没勾选的来源", {}};
    for (ImportScopeGroup group : allImportScopeGroups) {
        // A group that is already imported has nothing to offer here, and one the sidebar leaves
        // out is left out here too.
        if (model.importsGroup(group) || !model.showsInSidebar(group)) continue;
        const auto skipped = model.skippedCount(group);
        UnimportedEntry entry{QString::fromStdString(displayName(group)),
                              QString::fromStdString(symbolName(group)),
                              std::nullopt,
                              "收录",
                              Action::importGroup,
                              group,
                              {}};
        // Without a count the detail stays empty and the row gets no label for it; this differs
        // from a count of 0, which would read "0 篇".
        if (skipped) entry.detail = counted(*skipped);
        sources.rows.push_back(std::move(entry));
    }
    if (!sources.rows.empty()) made.push_back(std::move(sources));
    return made;
}

void UnimportedSections::perform(AppModel& model, const UnimportedEntry& entry) {
    // There is no default case, so a compiler that checks switches over enums can point out an
    // action added later. Only importGroup reads the entry's group.
    switch (entry.action) {
    case UnimportedEntry::Action::confirmHeld:
        model.setConfirmingHeldProjects(true);
        return;
    case UnimportedEntry::Action::showDependencies:
        model.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::dependencies));
        return;
    case UnimportedEntry::Action::showIgnored:
        model.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::ignored));
        return;
    case UnimportedEntry::Action::importGroup:
        model.setImports(entry.group, true);
        return;
    }
}

UnimportedRow::UnimportedRow(const QString& title, const QString& symbol,
                             const std::optional<QString>& detail, QPushButton* action, QWidget* parent)
    : QWidget(parent), title_(title), action_(action) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 3, 12, 3);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbol::icon(symbol).pixmap(QSize(16, 16), devicePixelRatioF()));
    layout->addWidget(icon);
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    // The ignored policy drops the title's own width from the layout, so a long title is cut
    // instead of pushing the detail and button out of view. The minimum below keeps a part of it
    // visible, and the tooltip carries the title.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(40);
    label->setText(title);
    label->setToolTip(BannerCard::plainToolTip(title));
    layout->addWidget(label, 1);
    layout->addSpacing(8);
    if (detail) {
        detail_ = new QLabel(*detail, this);
        detail_->setTextFormat(Qt::PlainText);
        descriptionStyle(detail_);
        layout->addWidget(detail_);
    }
    // The button is made without a parent because the row does not exist yet. From here the row
    // owns it and deletes it along with itself.
    action_->setParent(this);
    layout->addWidget(action_);
    setAccessibleName(title);
}

QString UnimportedRow::detail() const {
    // The label exists only if the row was made with a detail.
    return detail_ ? detail_->text() : QString();
}

UnimportedSections::UnimportedSections(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the area, so rows shrink with it and no horizontal scroll
    // bar is needed.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(area);
    inner->setObjectName("unimportedSections");
    // The list's own background, as the rows it stands in for.
    area->viewport()->setBackgroundRole(QPalette::Base);
    inner->setBackgroundRole(QPalette::Base);
    inner->setAutoFillBackground(true);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(0, 8, 0, 8);
    content_->setSpacing(2);
    area->setWidget(inner);
    outer->addWidget(area);
    // The braced list needs one common pointer type, so a signal with different parameters would
    // need a connect of its own.
    for (auto changed :
         {&AppModel::summaryChanged, &AppModel::configurationChanged, &AppModel::lastReportChanged})
        connect(&model_, changed, this, &UnimportedSections::refresh);
    refresh();
}

std::vector<UnimportedRow*> UnimportedSections::rows() const {
    std::vector<UnimportedRow*> found;
    // Rows that refresh has taken out have lost their parent, so they are not found even while
    // they still wait for deletion.
    for (UnimportedRow* row : findChildren<UnimportedRow*>())
        if (row->parent()) found.push_back(row);
    return found;
}

void UnimportedSections::refresh() {
    auto next = sections(model_);
    // An unchanged list keeps its widgets, and with them the keyboard focus. The flag lets the
    // first call through even when there are no sections, since an empty result would equal the
    // empty starting value.
    if (built_ && next == shown_) return;
    built_ = true;
    shown_ = std::move(next);
    // A row's own button may have asked for this: its widgets go once the click is over.
    while (QLayoutItem* item = content_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A widget without a parent counts as a window, so it is hidden before it is detached.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A taken layout item belongs to the caller and does not own its widget, so it is deleted
        // separately. The stretch at the end has no widget and ends here.
        delete item;
    }
    // The layout sits on the scrolled inner widget, which becomes the parent of the headers and
    // rows.
    QWidget* holder = content_->parentWidget();
    for (const UnimportedSection& section : shown_) {
        auto* header = new QLabel(section.title, holder);
        header->setTextFormat(Qt::PlainText);
        QFont font = header->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setBold(true);
        header->setFont(font);
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, Color::secondary());
        palette.setColor(QPalette::Text, Color::secondary());
        header->setPalette(palette);
        header->setForegroundRole(QPalette::WindowText);
        header->setContentsMargins(12, 10, 12, 2);
        content_->addWidget(header);
        for (const UnimportedEntry& entry : section.rows) {
            auto* button = BannerCard::smallButton(entry.actionTitle, nullptr);
            // The entry is captured by value because performing it can change the model and run
            // refresh, which replaces shown_ while the click is still being handled. A reference
            // into shown_ would then dangle.
            connect(button, &QPushButton::clicked, this, [this, entry] { perform(model_, entry); });
            content_->addWidget(new UnimportedRow(entry.title, entry.symbol, entry.detail, button, holder));
        }
    }
    // The stretch takes up the spare height, so a short list stays at the top. It is removed and
    // added again with each rebuild.
    content_->addStretch(1);
}

} // namespace quillet
