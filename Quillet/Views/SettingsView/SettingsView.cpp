/*
 * Builds the settings pages as tabs, restores the remembered one and resizes the window to
 * whichever is shown. A tab change, by click or through setTab, arrives as currentChanged, which
 * stores the page and then calls fitPage. Tab indexes and enum values are used interchangeably, so
 * allSettingsTabs must list the enumerators in their declared order.
 */
#include "Views/SettingsView/SettingsView.hpp"

#include "Views/AISettingsView/AISettingsView.hpp"
#include "Views/IntegrationsView/IntegrationsView.hpp"
#include "Views/SettingsView/PrivacySettingsView.hpp"
#include "Views/SettingsView/ScanSettingsView.hpp"
#include "Views/Symbol.hpp"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quillet {

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    for (SettingsTab tab : allSettingsTabs) {
        QWidget* content = nullptr;
        switch (tab) {
        case SettingsTab::scan:
            content = new ScanSettingsView(model);
            break;
        case SettingsTab::ai:
            content = new AISettingsView(model);
            break;
        case SettingsTab::integrations:
            content = new IntegrationsView(model);
            break;
        case SettingsTab::privacy:
            content = new PrivacySettingsView(model);
            break;
        }
        content->setObjectName(SettingsTabs::rawValue(tab));
        tabs_->addTab(content, Symbol::icon(SettingsTabs::symbol(tab)), SettingsTabs::label(tab));
    }
    // Selected before the signal is connected, so restoring the page does not write it back to the
    // settings. That is also why fitPage is called by hand below.
    tabs_->setCurrentIndex(int(SettingsTabs::stored()));
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        SettingsTabs::store(allSettingsTabs[std::size_t(index)]);
        fitPage();
    });
    fitPage();
}

SettingsTab SettingsView::tab() const {
    return allSettingsTabs[std::size_t(tabs_->currentIndex())];
}

// Choosing the page already shown emits no currentChanged, so nothing is stored or resized.
void SettingsView::setTab(SettingsTab tab) {
    tabs_->setCurrentIndex(int(tab));
}

QWidget* SettingsView::page(SettingsTab tab) const {
    return tabs_->widget(int(tab));
}

// With a tab bar 30 high, the privacy page gives 680 by 450 and the scan page 680 by 670.
QSize SettingsView::sizeHint() const {
    return {SettingsTabs::width, tabs_->tabBar()->sizeHint().height() + SettingsTabs::pageHeight(tab())};
}

void SettingsView::fitPage() {
    // Pages out of view take no room, so the stack is as high as the page shown.
    for (SettingsTab each : allSettingsTabs) {
        const bool shown = each == tab();
        page(each)->setSizePolicy(QSizePolicy::Preferred,
                                  shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        if (shown) {
            page(each)->setFixedHeight(SettingsTabs::pageHeight(each));
        } else {
            // Lifts the fixed height this page got while it was shown; otherwise a 640 page would
            // keep the stack from shrinking to 420.
            page(each)->setMinimumHeight(0);
            page(each)->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    }
    setFixedSize(sizeHint());
    // When the view is itself the window, window() returns this and the size set above is enough.
    if (QWidget* host = window(); host != this) host->setFixedSize(host->sizeHint().expandedTo(sizeHint()));
}

} // namespace quillet
