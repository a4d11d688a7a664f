/*
 * Offers three ways to settle a clash between the editor's text and the file, each button passing
 * straight to one editor call. The banner shares ownership of the editor and does not hide itself
 * after a click. Only the merge reports back, through `mergeNotice` and the model's notice.
 */
#include "Views/ReaderView/ConflictBanner.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

ConflictBanner::ConflictBanner(AppModel& model, std::shared_ptr<EditorControlling> editor, QWidget* parent)
    : FloatingCard(wideWidth, 10, 10, 10, parent), model_(model), editor_(std::move(editor)) {
    setObjectName("conflictBanner");
    auto* symbol = new QLabel(this);
    // The icon follows the font: a font height of 16 gives a side of 18, drawn with 36 device
    // pixels on a display with a ratio of 2.
    const int side = QFontMetrics(font()).height() + 2;
    symbol->setPixmap(Symbol::icon("exclamationmark.triangle.fill", Color::warning())
                          .pixmap(QSize(side, side), devicePixelRatioF()));
    symbol->setFixedSize(side, side);
    row()->addWidget(symbol);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = BannerCard::callout(QString::fromUtf8(title), this);
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    auto* explanation = BannerCard::callout(QString::fromUtf8(detail), this);
    descriptionStyle(explanation);
    texts->addWidget(heading);
    texts->addWidget(explanation);
    row()->addLayout(texts, 1);
    row()->addSpacing(8);

    merge_ = BannerCard::smallButton("合并", this);
    merge_->setToolTip("两边改了不同地方的自动合在一起");
    keepMine_ = BannerCard::smallButton("保留我的", this);
    keepMine_->setToolTip("用你的版本覆盖外部的改动");
    takeTheirs_ = BannerCard::smallButton("用外部的", this);
    takeTheirs_->setToolTip("放弃你这次的修改");
    for (auto* button : {merge_, keepMine_, takeTheirs_})
        row()->addWidget(button);

    connect(merge_, &QPushButton::clicked, this, [this] {
        // The editor outlives a click: the banner holds it.
        auto editor = editor_;
        if (auto notice = mergeNotice(editor->merge())) model_.setNotice(*notice);
    });
    connect(keepMine_, &QPushButton::clicked, this, [this] {
        // The local copy keeps the editor alive until the call returns, even if the banner and its
        // own reference go away during it. The handler below does the same.
        auto editor = editor_;
        editor->keepMine();
    });
    connect(takeTheirs_, &QPushButton::clicked, this, [this] {
        auto editor = editor_;
        editor->takeTheirs();
    });
}

// Takes the count returned by the editor's merge. Zero or a negative count gives no notice, so the
// model's current one is left alone; 2 gives a text that names 2 places to settle by hand.
std::optional<std::string> ConflictBanner::mergeNotice(int regions) {
    if (regions < 1) return std::nullopt;
    return "合并完成，有 " + std::to_string(regions) +
           " 处两边改了同一个地方，已用 <<<<<<< 和 >>>>>>> 标出，请手动处理。";
}

} // namespace quillet
