/*
 * Builds the first page, with a button to scan and one to start without scanning, above rows for
 * disk access and import scope. The widgets are made once; a single refresh then fills in whatever
 * depends on the model, at the start and after each of the model signals it follows. Whether a
 * scan is possible and how the scope reads are worked out from the model alone, apart from the
 * widgets. The scope is edited in a modal sheet, and its effect comes back through those signals.
 */
#include "Views/WelcomeView.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Support/FullDiskAccess.hpp"
#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/ImportScopeForm.hpp"
#include "Views/ImportScopeSheet.hpp"
#include "Views/SettingRow.hpp"
#include "Views/SvgImage.hpp"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillet {
namespace {

QLabel* label(const QString& value, double scale, QFont::Weight weight, QWidget* parent) {
    auto* made = new QLabel(value, parent);
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignHCenter);
    QFont font = made->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    made->setFont(font);
    return made;
}

QPushButton* largeButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setMinimumWidth(104);
    button->setMinimumHeight(36);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    button->setFont(font);
    return button;
}

} // namespace

WelcomeView::ScopeSummary WelcomeView::scopeSummary(const AppModel& model, const QString& home) {
    // Only the groups that the model reports as present under `home` are listed, whether included
    // or excluded.
    auto present = model.presentGroups(
        std::vector<ImportScopeGroup>(allImportScopeGroups.begin(), allImportScopeGroups.end()),
        home.toStdString());
    QStringList included, excluded;
    for (auto group : present)
        (model.importsGroup(group) ? included : excluded) << QString::fromStdString(displayName(group));
    ScopeSummary summary;
    // The detail is the row's short text and names just the included groups. The lines give the
    // full account, in which exclusions, age limit and roots appear only when there is something
    // to say.
    summary.detail = included.isEmpty() ? QStringLiteral("未选择任何位置") : included.join("、");
    summary.lines << "收录：" + (included.isEmpty() ? QStringLiteral("无") : included.join("、"));
    if (!excluded.isEmpty()) summary.lines << "不收：" + excluded.join("、");
    const auto& configuration = model.configuration();
    if (auto age = configuration.filter.maximumAge; age != ImportFilter::MaximumAge::unlimited)
        summary.lines << "只收" + QString::fromUtf8(displayName(age)) + "改过的";
    // The whole list is compared, so the line is left out only when home is the single root. Home
    // with a second folder lists both.
    if (configuration.roots != std::vector<std::string>{home.toStdString()}) {
        QStringList roots;
        for (const auto& root : configuration.roots)
            roots << TildePath::rootTitle(QString::fromStdString(root), home);
        summary.lines << "扫描：" + roots.join("、");
    }
    return summary;
}

// A scan needs at least one root to look in and a filter that lets something through.
bool WelcomeView::canScan(const AppModel& model) {
    return !model.configuration().roots.empty() && !model.configuration().filter.importsNothing();
}

WelcomeView::WelcomeView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // `makeContent` creates the buttons and rows, so it must run before the connections and the
    // refresh below use them. The scroll area takes ownership of the page.
    scroll->setWidget(makeContent());
    outer->addWidget(scroll);

    // Return starts the scan, as the page's default button.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The check keeps the key in step with the button: without a root or with a filter
            // that imports nothing, Return does nothing.
            if (scan_->isEnabled()) scan_->click();
        });
    }
    connect(scan_, &QPushButton::clicked, this, [this] {
        model_.setPhase(AppModel::Phase::library());
        model_.sync(ScanMode::full);
    });
    connect(start_, &QPushButton::clicked, this, [this] { model_.startWithoutScanning(); });
    // The signals share one loop, which requires them to have the same signature.
    for (auto changed : {&AppModel::hasFullDiskAccessChanged, &AppModel::configurationChanged,
                         &AppModel::lastReportChanged, &AppModel::summaryChanged})
        connect(&model_, changed, this, &WelcomeView::refresh);
    refresh();
}

QWidget* WelcomeView::makeContent() {
    auto* page = new QWidget();
    auto* centring = new QHBoxLayout(page);
    auto* column = new QWidget(page);
    // The 48 is the left and right margin of 24 each, which leaves 460 for the content.
    column->setMaximumWidth(460 + 48);
    centring->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches its maximum. Beyond
    // that the two equal stretches share the rest and keep it centred.
    centring->addWidget(column, 100);
    centring->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 48, 24, 48);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto* logo = new QLabel(column);
    // Rendered for the screen's pixel ratio so that the logo stays sharp on a dense display.
    logo->setPixmap(SvgImage::pixmap(":/quillet/Logo.svg", QSize(96, 96), devicePixelRatioF()));
    logo->setAlignment(Qt::AlignHCenter);
    layout->addWidget(logo);
    layout->addSpacing(6);
    layout->addWidget(label(title, 2.2, QFont::DemiBold, column));
    layout->addSpacing(4);
    auto* sub = label(subtitle, 1.25, QFont::Normal, column);
    // The label's own palette is copied and only its text colour replaced, which keeps the other
    // roles.
    sub->setPalette([&] {
        QPalette palette = sub->palette();
        palette.setColor(QPalette::WindowText, Color::secondary());
        return palette;
    }());
    layout->addWidget(sub);
    layout->addSpacing(24);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    scan_ = largeButton("一键扫描", column);
    scan_->setDefault(true);
    start_ = largeButton("新的开始", column);
    buttons->addStretch(1);
    buttons->addWidget(scan_);
    buttons->addWidget(start_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addSpacing(28);

    auto* box = new QGroupBox(column);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 0, 12, 0);
    boxLayout->setSpacing(0);
    accessRow_ = new SettingRow(box);
    scopeRow_ = new SettingRow(box);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    boxLayout->addWidget(accessRow_);
    boxLayout->addWidget(divider);
    boxLayout->addWidget(scopeRow_);
    auto* adjust = new QPushButton("调整…", box);
    connect(adjust, &QPushButton::clicked, this, &WelcomeView::editScope);
    scopeRow_->setAction(adjust);
    layout->addWidget(box);
    layout->addSpacing(16);

    auto* foot = label(footnote, 1.0, QFont::Normal, column);
    descriptionStyle(foot);
    layout->addWidget(foot);
    // Together with the stretch at the top this centres the content vertically when the window is
    // taller than the page needs.
    layout->addStretch(1);
    return page;
}

void WelcomeView::refresh() {
    bool granted = model_.hasFullDiskAccess();
    accessRow_->set("完全磁盘访问", granted ? "已开启" : "未开启 · 扫描时系统会逐个弹窗询问",
                    granted ? Color::success() : Color::warning());
    if (granted) {
        accessRow_->setAction(nullptr);
    } else if (!accessRow_->action()) {
        auto* open = new QPushButton("去开启", accessRow_);
        connect(open, &QPushButton::clicked, this, [] { FullDiskAccess::openSystemSettings(); });
        accessRow_->setAction(open);
    }
    auto summary = scopeSummary(model_, TildePath::home());
    scopeRow_->set("收录范围", summary.detail, Color::secondary(), summary.lines.join('\n'));
    // Checked on each refresh, so a change of scope enables or disables the scan at once.
    scan_->setEnabled(canScan(model_));
}

void WelcomeView::editScope() {
    // The sheet lives on the stack, which works because `exec` returns only once it is closed.
    ImportScopeSheet sheet(model_, this);
    sheet.exec();
}

} // namespace quillet
