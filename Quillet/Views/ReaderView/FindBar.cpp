/*
 * Connects a search field and its buttons to the find state held by the reader. Typing writes the
 * text to the reader, searches, then calls `refresh`, which copies the reader's state back into
 * the widgets. Stepping and closing only call the reader, so the bar relies on `refresh` being
 * called when that state changes elsewhere.
 */
#include "Views/ReaderView/FindBar.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/PlatformText.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace quillet {

FindBar::FindBar(ReaderViewState& reader, QWidget* parent)
    : FloatingCard(findBarWidth, 12, 8, 8, parent), reader_(reader) {
    setObjectName("findBar");
    auto* symbol = new QLabel(this);
    const int side = QFontMetrics(font()).height();
    symbol->setPixmap(
        Symbol::icon("magnifyingglass", Color::secondary()).pixmap(QSize(side, side), devicePixelRatioF()));
    symbol->setFixedSize(side, side);
    row()->addWidget(symbol);

    field_ = new QLineEdit(this);
    field_->setObjectName("findField");
    field_->setFrame(false);
    field_->setPlaceholderText("在文档中查找");
    field_->setMinimumWidth(180);
    // Setting the text in code does not emit `textEdited`, so restoring the last search does not
    // run it again.
    field_->setText(reader_.findText());
    row()->addWidget(field_, 1);

    noResults_ = BannerCard::callout("无结果", this);
    noResults_->setWordWrap(false);
    descriptionStyle(noResults_);
    row()->addWidget(noResults_);

    auto makeStep = [this](const char* symbolName, const char* help) {
        auto* button = new QToolButton(this);
        button->setIcon(Symbol::icon(symbolName));
        button->setAutoRaise(true);
        button->setToolTip(PlatformText::localized(QString::fromUtf8(help)));
        button->setAccessibleName(PlatformText::localized(QString::fromUtf8(help)));
        return button;
    };
    auto* steps = new QHBoxLayout;
    steps->setSpacing(0);
    row()->addLayout(steps);
    previous_ = makeStep("chevron.up", "查找上一个（⇧⌘G）");
    next_ = makeStep("chevron.down", "查找下一个（⌘G）");
    steps->addWidget(previous_);
    steps->addWidget(next_);

    done_ = BannerCard::smallButton("完成", this);
    row()->addWidget(done_);

    // Only what the user types searches: the reader's own changes of the text (a find handed
    // over with an opened document) are shown without searching again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The order matters: the text is stored first, the search reads it back, and `refresh`
        // then shows the outcome. The result of `find` can be dropped because `refresh` asks
        // `findMatched`.
        reader_.setFindText(text);
        (void)reader_.find(reader_.findText(), ReaderViewState::FindDirection::forward);
        refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { reader_.findNext(); });
    connect(previous_, &QToolButton::clicked, this, [this] { reader_.findPrevious(); });
    connect(next_, &QToolButton::clicked, this, [this] { reader_.findNext(); });
    connect(done_, &QPushButton::clicked, this, &FindBar::closeBar);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to when the focus is in the bar or one of its children, so elsewhere the key
    // keeps its other uses.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::closeBar);
    refresh();
}

void FindBar::refresh() {
    const QString text = reader_.findText();
    // While the user types, the texts are already equal. Setting the text anyway would move the
    // cursor to the end, which would disturb an edit in the middle of a word.
    if (field_->text() != text) field_->setText(text);
    // An empty field never shows the label, whatever the last match state was.
    noResults_->setVisible(!text.isEmpty() && !reader_.findMatched());
}

void FindBar::showEvent(QShowEvent* event) {
    FloatingCard::showEvent(event);
    // The reader's text may have changed while the bar was hidden, so it is brought up to date
    // before the field takes the focus.
    refresh();
    field_->setFocus(Qt::OtherFocusReason);
}

// Changes only the reader's state; the bar does not hide itself here.
void FindBar::closeBar() {
    reader_.setFindBarVisible(false);
}

} // namespace quillet
