/*
 * Stacks a one-pixel divider over the status view and leaves ten pixels free below; all live
 * content is the status view's own.
 */
#include "Views/LibraryView/SyncBar.hpp"

#include "Views/LibraryView/SyncStatusView.hpp"

#include <QVBoxLayout>

namespace quillet {

SyncBar::SyncBar(AppModel& model, QWidget* parent) : QFrame(parent) {
    // A child widget does not fill its background by default, so the fill is switched on.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(10);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    status_ = new SyncStatusView(model, this);
    column->addWidget(status_);
}

} // namespace quillet
