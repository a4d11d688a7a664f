/*
 * Builds the privacy page and keeps its index section in step with a presenter it owns. The
 * buttons lead to the presenter, directly for revealing and through a confirmation box for
 * clearing. The presenter's changed() comes back to refresh(), which alone writes the size text
 * and the clear button's state. The size is measured at construction and at each show the
 * application itself causes.
 */
#include "Views/SettingsView/PrivacySettingsView.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Support/TildePath.hpp"
#include "Views/Alert.hpp"
#include "Views/SettingsView/FormSection.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillet {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<PrivacySettingsView::Statement>& PrivacySettingsView::statements() {
    static const std::vector<Statement> all{
        {"wifi.slash", "扫描、分类、搜索（含按意思找）、阅读全部在本机完成，不联网。"},
        {"sparkles", "AI 整理默认关闭；开启后只把标题、小标题和开头一段发给你选的服务商。"},
        {"chart.bar.xaxis", "不收集统计数据，也不上报崩溃信息。"},
        {"lock.doc", "只有你编辑、改名、新建或把提及转成链接时才会写文件，写之前核对内容没被别人改过。"},
        {"photo", "阅读器禁用文档里的脚本；文档引用的网络图片会在打开时加载。"},
    };
    return all;
}

PrivacySettingsView::PrivacySettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), presenter_(model, this) {
    QVBoxLayout* column = FormSection::scrollingColumn(this);
    QVBoxLayout* privacy = FormSection::add(column, QStringLiteral("隐私"));
    for (const auto& statement : statements()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new QLabel(privacy->parentWidget());
        icon->setPixmap(Symbol::icon(QString::fromLatin1(statement.symbol)).pixmap(16, 16));
        // A fixed 20-pixel column around the 16-pixel icon makes the statement texts start at the
        // same x position.
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = FormSection::plain(QString::fromUtf8(statement.text), privacy->parentWidget());
        // Wraps within the width left by the icon, which stays at the top beside the first line.
        text->setWordWrap(true);
        row->addWidget(text, 1);
        privacy->addLayout(row);
    }

    QVBoxLayout* index = FormSection::add(column, QStringLiteral("索引"));
    QHBoxLayout* where = FormSection::labelledRow(index, QStringLiteral("位置"));
    // Worked out once here; refresh() does not touch the folder. A path wider than 360 pixels is
    // cut in the middle, with the whole of it in the tooltip.
    folder_ = FormSection::elided(
        PrivacyPresenter::folderText(LibraryLocation::defaultDatabasePath(), TildePath::home()), 360,
        index->parentWidget());
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reveal_ = new QPushButton(QStringLiteral("在文件管理器中显示"), index->parentWidget());
    // In a QDialog push buttons are auto-default, and Enter could press this one.
    reveal_->setAutoDefault(false);
    where->addWidget(folder_);
    where->addWidget(reveal_);
    connect(reveal_, &QPushButton::clicked, this, [this] { presenter_.revealIndex(); });

    QHBoxLayout* size = FormSection::labelledRow(index, QStringLiteral("大小"));
    size_ = FormSection::plain(QString(), index->parentWidget());
    size->addWidget(size_);

    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(
        FormSection::description(QStringLiteral("清除索引会删除收藏与阅读记录，磁盘上的文档不受影响。"),
                                 index->parentWidget()),
        1);
    clear_ = new QPushButton(QStringLiteral("清除索引…"), index->parentWidget());
    // Enter must not open the confirmation by accident.
    clear_->setAutoDefault(false);
    clearRow->addWidget(clear_);
    index->addLayout(clearRow);
    connect(clear_, &QPushButton::clicked, this, &PrivacySettingsView::confirmClear);
    column->addStretch(1);

    // Connected before the first measure(), whose changed() fills the size label. By now size_ and
    // clear_ exist, as refresh() needs.
    connect(&presenter_, &PrivacyPresenter::changed, this, &PrivacySettingsView::refresh);
    presenter_.measure();
}

void PrivacySettingsView::confirmClear() {
    // One confirmation at a time: a further call while the box exists does nothing.
    if (confirmation_) return;
    confirmation_ =
        Alert::make(this, QStringLiteral("清除全部索引？"),
                    QStringLiteral("会删除全部索引、收藏与阅读记录，回到欢迎页。磁盘上的文档不受影响。"),
                    QMessageBox::Warning);
    auto* confirm = confirmation_->addButton(QStringLiteral("清除"), QMessageBox::DestructiveRole);
    confirmation_->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Compared with the one destructive button, so cancelling leaves the index alone.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        if (button == confirm) presenter_.clear();
    });
    // Tied to the box's destruction, not to its closing, so the pointer never outlives the box and
    // a new one can be made afterwards.
    connect(confirmation_, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    // open() returns at once; the answer arrives through buttonClicked.
    confirmation_->open();
}

void PrivacySettingsView::refresh() {
    size_->setText(PrivacyPresenter::sizeText(presenter_.indexSize()));
    // Off from the start of a clear until it ends, so the button can't start a second one
    // meanwhile.
    clear_->setEnabled(!presenter_.isClearing());
}

void PrivacySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and don't measure again.
    if (!event->spontaneous()) presenter_.measure();
}

} // namespace quillet
