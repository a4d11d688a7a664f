/*
 * Lays a FormatBarView into a shadowed, focus-free child widget, shows it over a given window, and
 * passes the view's size changes on to the owner's onResize.
 */
#include "Views/ReaderTools/FormatBarPanel.hpp"

#include "Views/ReaderTools/FormatBarView.hpp"

#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillet {

FormatBarPanel::FormatBarPanel(QWidget* window) : QWidget(window) {
    setObjectName("formatBarPanel");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    host_ = new FormatBarView(this);
    layout->addWidget(host_);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    setGraphicsEffect(shadow);
    QPointer<FormatBarPanel> self(this);
    // setState emits resized while it is still running, so the owner is called from a zero timer
    // once that call has finished.
    connect(host_, &FormatBarView::resized, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (self && self->onResize) self->onResize();
        });
    });
    hide();
}

void FormatBarPanel::show(const QRect& frame, QWidget* window) {
    // setParent hides a widget, so the isVisible test below must come after it.
    if (parentWidget() != window) setParent(window);
    setGeometry(frame);
    raise();
    if (!isVisible()) QWidget::show();
}

} // namespace quillet
