/*
 * Builds a bar whose controls write to the model and whose display is read back from it. A click
 * sets the search mode or saves the search; the model's signals for mode and index progress then
 * run refresh, which sets the toggles and the label. The constructor calls refresh last, when the
 * widgets it touches exist, so the bar starts in the model's state.
 */
#include "Views/DocumentListView/SearchModeBar.hpp"

#include "Views/Color.hpp"
#include "Views/Symbol.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace quillet {

QString SearchModeBar::progressText(SearchMode mode, const AppModel::IndexProgress& progress) {
    // A total of 0 or a finished index gives empty text: 5 of 5 shows nothing, while 4 of 5 shows
    // both numbers.
    if (mode != SearchMode::semantic || progress.total < 1 || progress.done >= progress.total) return {};
    const QLocale locale;
    return "语义索引 " + locale.toString(qlonglong(progress.done)) + " / " +
           locale.toString(qlonglong(progress.total));
}

SearchModeBar::SearchModeBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(4);

    // Two joined toggles stand in for the segmented control.
    auto* picker = new QWidget(this);
    picker->setAccessibleName("搜索方式");
    picker->setToolTip("关键词：按字面找；按意思：理解“上周”“agent 写的”这类说法，找意思相近的文档"
                       "（本机计算，不联网）");
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    // Each tuple holds the address of a member pointer, so the loop fills keyword_ and meaning_
    // themselves.
    for (auto [button, title, mode] : {std::tuple{&keyword_, "关键词", SearchMode::keyword},
                                       std::tuple{&meaning_, "按意思", SearchMode::semantic}}) {
        *button = new QPushButton(title, picker);
        (*button)->setCheckable(true);
        (*button)->setFocusPolicy(Qt::TabFocus);
        group->addButton(*button);
        segments->addWidget(*button);
        // The clicked signal comes from the user and not from setChecked, so refresh can set the
        // toggles without writing the mode back to the model.
        connect(*button, &QPushButton::clicked, this, [this, mode = mode] { model_.setSearchMode(mode); });
    }
    layout->addWidget(picker);
    layout->addStretch(1);

    progress_ = new QLabel(this);
    progress_->setTextFormat(Qt::PlainText);
    descriptionStyle(progress_);
    layout->addWidget(progress_);

    more_ = new QToolButton(this);
    more_->setIcon(Symbol::icon("ellipsis"));
    more_->setToolTip("更多：把这次搜索存为智能文件夹");
    more_->setAccessibleName("更多");
    more_->setAutoRaise(true);
    // The menu opens on press, as the button has no action of its own; the style rule below
    // removes the arrow Qt would draw for it.
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    auto* menu = new QMenu(more_);
    menu->addAction("存为智能文件夹…", this, [this] { model_.saveSearchAsSmartFolder(); });
    more_->setMenu(menu);
    layout->addWidget(more_);

    connect(&model_, &AppModel::searchModeChanged, this, &SearchModeBar::refresh);
    connect(&model_, &AppModel::semanticProgressChanged, this, &SearchModeBar::refresh);
    refresh();
}

void SearchModeBar::refresh() {
    const SearchMode mode = model_.searchMode();
    // An exclusive group ignores unchecking its checked button. On a change to semantic this call
    // therefore has no effect, and checking the other button is what releases this one.
    keyword_->setChecked(mode == SearchMode::keyword);
    meaning_->setChecked(mode == SearchMode::semantic);
    const QString text = progressText(mode, model_.semanticProgress());
    progress_->setText(text);
    progress_->setVisible(!text.isEmpty());
}

} // namespace quillet
