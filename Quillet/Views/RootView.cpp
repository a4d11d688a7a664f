/*
 * Swaps the page of a stacked widget whenever the model reports a new phase. showPhase builds the
 * page through makePage, puts it in front, then drops the one before it, so the stack holds a
 * single page between changes. The pages act on the model and do not switch themselves; the
 * resulting signal brings the next page.
 */
#include "Views/RootView.hpp"

#include "Platform/Log.hpp"
#include "Views/Color.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/WelcomeView.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillet {
namespace {

const char* name(AppModel::Phase::Kind kind) {
    switch (kind) {
    case AppModel::Phase::Kind::loading:
        return "loading";
    case AppModel::Phase::Kind::welcome:
        return "welcome";
    case AppModel::Phase::Kind::library:
        return "library";
    case AppModel::Phase::Kind::failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration; makePage falls back to the same page.
    return "loading";
}

} // namespace

RootView::RootView(AppModel& model, QWidget* parent) : QStackedWidget(parent), model_(model) {
    connect(&model_, &AppModel::phaseChanged, this, &RootView::showPhase);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    // The signal reports only later changes, so the phase the model already has is shown here.
    showPhase();
}

QString RootView::pageName() const {
    return pageName_;
}

void RootView::showPhase() {
    const auto& phase = model_.phase();
    // Taken before the new page is added, because the first widget added to an empty stack becomes
    // current by itself. It is null on the first call.
    QWidget* previous = currentWidget();
    QWidget* page = makePage(phase);
    addWidget(page);
    setCurrentWidget(page);
    if (previous) {
        removeWidget(previous);
        // removeWidget leaves the page alive with its parent. Deletion waits for the event loop,
        // since the change may have come from a click on this very page, such as the retry button,
        // whose handler is still running.
        previous->deleteLater();
    }
    pageName_ = name(phase.kind);
    Logger("app").info("显示页面：%s", name(phase.kind));
}

void RootView::applicationBecameActive() {
    model_.refreshFullDiskAccess();
    model_.scheduleReload();
}

QWidget* RootView::makePage(const AppModel::Phase& phase) {
    switch (phase.kind) {
    case AppModel::Phase::Kind::loading:
        return loadingPage();
    case AppModel::Phase::Kind::welcome:
        return new WelcomeView(model_, this);
    case AppModel::Phase::Kind::library:
        return new LibraryView(model_, this);
    case AppModel::Phase::Kind::failed:
        return failurePage(QString::fromStdString(phase.error));
    }
    return loadingPage();
}

QWidget* RootView::loadingPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* busy = new QProgressBar(page);
    busy->setObjectName("busy");
    // An equal minimum and maximum of 0 make the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    // Equal stretches above and below keep the bar in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(busy, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* RootView::failurePage(const QString& message) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);
    auto* title = new QLabel(failureTitle, page);
    title->setObjectName("failureTitle");
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    // The error comes from outside (a database, a file system): always plain text.
    auto* detail = new QLabel(message, page);
    detail->setObjectName("failureMessage");
    detail->setTextFormat(Qt::PlainText);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionStyle(detail);
    layout->addWidget(detail);
    auto* retry = new QPushButton(retryTitle, page);
    retry->setObjectName("retry");
    // The result is dropped: this page stays until the model announces a new phase.
    connect(retry, &QPushButton::clicked, this, [this] { (void)model_.recreateIndex(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

} // namespace quillet
