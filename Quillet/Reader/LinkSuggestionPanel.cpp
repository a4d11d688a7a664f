/*
 * Fills, places and drives a list of link suggestions laid over the main window near the caret.
 * `show` puts the entries into `items_` and into the list rows in the same order, so a row number
 * indexes both, and the delegate paints a row from two item data roles. Clicks and `moveSelection`
 * go through `select`, and `accept` turns the selected row back into an entry for `onAccept`.
 * `close` empties both lists together, which keeps them in step.
 */
#include "Reader/LinkSuggestionPanel.hpp"

#include "Support/TildePath.hpp"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet {
namespace {

constexpr int nameRole = Qt::UserRole + 1;
constexpr int detailRole = Qt::UserRole + 2;

// One row: the name at the leading edge, the folder at the trailing edge in a smaller font;
// the folder gives way (elided in the middle) before the name is cut.
class SuggestionDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), LinkSuggestionPanel::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        const QRect row = option.rect.adjusted(5, 1, -5, -1);
        const QPalette& palette = option.palette;
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Active, QPalette::Highlight));
            painter->drawRoundedRect(row, 5, 5);
        }
        const QRect text = row.adjusted(6, 0, -6, 0);
        const QString name = index.data(nameRole).toString();
        const QString detail = index.data(detailRole).toString();
        QFont nameFont = option.font;
        QFont detailFont = option.font;
        // A 13 point name gives a 12.05 point folder. The floor of 6 also catches a font sized in
        // pixels, whose point size is reported as -1.
        detailFont.setPointSizeF(std::max(6.0, nameFont.pointSizeF() * 0.85 + 1));
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics detailMetrics(detailFont);
        const int nameNatural = nameMetrics.horizontalAdvance(name);
        // The folder gets what the name leaves after a gap of 8. An item 360 wide has 338 pixels
        // for text: with a name of 200 and a folder of 180, the folder is cut to 130 and the name
        // keeps 200. A name of 335 leaves nothing, so the folder is dropped and the name gets the
        // full 338.
        const int detailWidth =
            std::max(0, std::min(detailMetrics.horizontalAdvance(detail), text.width() - nameNatural - 8));
        const int nameWidth = text.width() - (detailWidth > 0 ? detailWidth + 8 : 0);

        QColor nameColor = selected ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                    : palette.color(QPalette::Active, QPalette::Text);
        QColor detailColor = nameColor;
        if (selected)
            detailColor.setAlphaF(0.75);
        else
            detailColor = palette.color(QPalette::Active, QPalette::PlaceholderText);
        painter->setFont(nameFont);
        painter->setPen(nameColor);
        painter->drawText(QRect(text.left(), text.top(), nameWidth, text.height()),
                          Qt::AlignVCenter | Qt::AlignLeft,
                          nameMetrics.elidedText(name, Qt::ElideRight, nameWidth));
        if (detailWidth > 0) {
            painter->setFont(detailFont);
            painter->setPen(detailColor);
            painter->drawText(QRect(text.right() - detailWidth + 1, text.top(), detailWidth, text.height()),
                              Qt::AlignVCenter | Qt::AlignRight,
                              detailMetrics.elidedText(detail, Qt::ElideMiddle, detailWidth));
        }
        painter->restore();
    }
};

} // namespace

LinkSuggestionPanel::LinkSuggestionPanel() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("linkSuggestions"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    // The id selector matches the object name set above and keeps border and background to this
    // frame; the list inside is transparent so that the rounded base shows through.
    setStyleSheet(QStringLiteral("#linkSuggestions { border-radius: 8px; border: 1px solid palette(mid);"
                                 " background: palette(base); }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, verticalInset, 0, verticalInset);
    list_ = new QListWidget;
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setItemDelegate(new SuggestionDelegate(list_));
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // The selection looks the same whether or not the window or the list has the focus.
    QPalette palette = list_->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    list_->setPalette(palette);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { clicked(list_->row(item)); });
    hide();
}

// The folder is what stands before the last slash: "/a/b/c.md" gives "/a/b", "/c.md" gives "/" and
// "c.md" gives an empty folder.
QString LinkSuggestionPanel::detail(const LinkSuggestion& suggestion, const QString& home) {
    if (suggestion.path.empty()) return QStringLiteral("未创建");
    const QString path = QString::fromStdString(suggestion.path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    return TildePath::abbreviated(folder, home);
}

// Beyond `visibleRows` the height stops growing and the list scrolls. Three entries need 24 * 3 +
// 10 = 82 pixels. With a caret from y 100 to 119 the panel starts at 124; in a window 200 high it
// would end at 206, past the limit of 196, so it goes above the caret at 100 - 4 - 82 = 14.
QRect LinkSuggestionPanel::placement(int count, const QRect& caret, const QSize& window) {
    const int rows = std::min(count, visibleRows);
    const int height = rowHeight * rows + 2 * verticalInset;
    int x = caret.left() - caretLead;
    int y = caret.bottom() + 1 + caretGap;
    if (y + height > window.height() - windowMargin) y = caret.top() - caretGap - height;
    y = std::max(y, windowMargin);
    x = std::max(x, windowMargin);
    x = std::min(x, window.width() - width - windowMargin);
    return {x, y, width, height};
}

void LinkSuggestionPanel::show(std::vector<LinkSuggestion> items, const QRect& caret, QWidget* window) {
    std::optional<LinkSuggestion> remembered;
    // The old selection is copied before `items_` is replaced, since its row number may mean
    // another entry in the new list.
    if (int row = selectedRow(); row >= 0 && row < int(items_.size())) remembered = items_[row];
    items_ = std::move(items);
    list_->clear();
    const QString home = TildePath::home();
    for (const auto& suggestion : items_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(nameRole, QString::fromStdString(suggestion.name));
        item->setData(detailRole, detail(suggestion, home));
        item->setToolTip(QString::fromStdString(suggestion.path));
    }
    int row = 0;
    if (remembered) {
        auto found = std::find(items_.begin(), items_.end(), *remembered);
        if (found != items_.end()) row = int(found - items_.begin());
    }
    if (!items_.empty()) select(row);

    // `setParent` hides a widget, so `QWidget::show` has to follow it; `raise` then puts the panel
    // above its siblings in the window.
    if (parentWidget() != window) setParent(window);
    setGeometry(placement(int(items_.size()), caret, window ? window->size() : QSize(width, 10000)));
    QWidget::show();
    raise();
}

void LinkSuggestionPanel::moveSelection(int step) {
    const int count = int(items_.size());
    if (count == 0) return;
    // With nothing selected the step counts from row 0. The double modulo keeps negative steps in
    // range: with 5 rows, row 0 and step -1, -1 % 5 is -1, and (-1 + 5) % 5 is 4.
    const int current = std::max(selectedRow(), 0);
    select(((current + step) % count + count) % count);
}

void LinkSuggestionPanel::accept() {
    const int row = selectedRow();
    if (row < 0 || row >= int(items_.size()) || !onAccept) return;
    // The callback closes the panel and empties the list: hand it a copy.
    const LinkSuggestion chosen = items_[row];
    onAccept(chosen);
}

void LinkSuggestionPanel::close() {
    hide();
    // Qt deletes a window's children with it; once detached, the panel is no longer one of them.
    setParent(nullptr);
    items_.clear();
    list_->clear();
}

int LinkSuggestionPanel::selectedRow() const {
    const auto selected = list_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void LinkSuggestionPanel::clicked(int row) {
    if (row < 0 || row >= int(items_.size())) return;
    // `accept` reads the selection, so the clicked row is selected first.
    select(row);
    accept();
}

void LinkSuggestionPanel::select(int row) {
    list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list_->scrollToItem(list_->item(row));
}

} // namespace quillet
