/*
 * Keeps a form of plain values as the source of truth, with the widgets following it. Each change
 * is stored in the form, then packed in the background from a snapshot; the finished parts replace
 * the list on screen. Documents arrive by a separate background read, so the sheet first packs an
 * empty form and packs again once they are loaded. A generation counter decides which packing
 * result may be shown, and copying works from the parts last shown, not from the form.
 */
#include "Views/PromptSheet/PromptSheet.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/WhenFinished.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {
namespace {

QLabel* described(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps Qt from guessing that a text is rich text and interpreting it as markup.
    label->setTextFormat(Qt::PlainText);
    descriptionStyle(label);
    return label;
}

} // namespace

// Widgets get their starting values before the signals are connected, so filling them in doesn't
// trigger the setters and extra packing.
PromptSheet::PromptSheet(AppModel& model, AppModel::PromptRequest request,
                         std::shared_ptr<SystemServices> services, QWidget* parent)
    : QDialog(parent), model_(model), request_(std::move(request)), services_(std::move(services)) {
    setWindowTitle("喂给 AI");
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel("喂给 AI", this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.25);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    count_ = described(PromptForm::documentCount(0), this);
    header->addWidget(count_);
    header->addStretch(1);
    column->addLayout(header);

    auto* purposeRow = new QHBoxLayout;
    purposeRow->setSpacing(0);
    purposes_ = new QButtonGroup(this);
    const auto& templates = PromptTemplate::builtIn();
    for (std::size_t i = 0; i < templates.size(); ++i) {
        auto* segment = new QPushButton(QString::fromStdString(templates[i].name), this);
        segment->setCheckable(true);
        // In a dialog, push buttons are auto-default, and Return could otherwise press one of
        // them.
        segment->setAutoDefault(false);
        segment->setChecked(templates[i].id == form_.templateID);
        segment->setAccessibleDescription("用途");
        // The button's id is the template's index; the click handler and followOptions both rely
        // on this.
        purposes_->addButton(segment, int(i));
        purposeRow->addWidget(segment);
    }
    purposeRow->addStretch(1);
    column->addLayout(purposeRow);
    intro_ = described({}, this);
    intro_->setWordWrap(true);
    column->addWidget(intro_);

    auto* options = new QHBoxLayout;
    diff_ = new QCheckBox("附上自上次查看以来的改动", this);
    options->addWidget(diff_);
    options->addStretch(1);
    options->addWidget(new QLabel("每段上限", this));
    limit_ = new QComboBox(this);
    limit_->setAccessibleName("每段上限");
    limit_->setToolTip("超过上限会分成几段，每段都写明“共几段、收齐再回答”");
    for (const auto& limit : PromptForm::limits()) {
        // The token limit travels as item data, so the handler reads the number back without
        // parsing the label.
        limit_->addItem(limit.label, limit.maxTokens);
        if (limit.maxTokens == form_.maxTokens) limit_->setCurrentIndex(limit_->count() - 1);
    }
    limit_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    options->addWidget(limit_);
    column->addLayout(options);

    question_ = new QPlainTextEdit(this);
    question_->setPlaceholderText("想问 AI 的问题（可选）");
    question_->setAccessibleName("想问 AI 的问题（可选）");
    question_->setTabChangesFocus(true);
    const int line = question_->fontMetrics().lineSpacing();
    question_->setFixedHeight(line + 12);
    column->addWidget(question_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    // A permanent scroll bar keeps the width for wrapped previews the same whether few or many
    // parts are listed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    partList_ = new QWidget(scroll);
    partColumn_ = new QVBoxLayout(partList_);
    partColumn_->setSpacing(10);
    // This stretch stays the last item and pushes short lists to the top; showParts clears and
    // inserts only in front of it.
    partColumn_->addStretch(1);
    scroll->setWidget(partList_);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer_ = described({}, this);
    footer->addWidget(footer_);
    footer->addStretch(1);
    auto* close = new QPushButton("关闭", this);
    close->setAutoDefault(false);
    footer->addWidget(close);
    open_ = new QToolButton(this);
    open_->setText("复制并打开");
    open_->setToolTip("复制第一段并打开 Claude；展开菜单选其他 AI");
    // Splits the button: its main area emits clicked and uses the first chat, while the arrow
    // opens the menu.
    open_->setPopupMode(QToolButton::MenuButtonPopup);
    auto* chats = new QMenu(open_);
    for (const auto& chat : PromptForm::chats())
        chats->addAction(chat.name, this, [this, address = chat.address] { copyAndOpen(address); });
    open_->setMenu(chats);
    footer->addWidget(open_);
    column->addLayout(footer);

    connect(purposes_, &QButtonGroup::idClicked, this,
            [this](int index) { chooseTemplate(PromptTemplate::builtIn()[std::size_t(index)].id); });
    connect(diff_, &QCheckBox::toggled, this, &PromptSheet::setIncludeDiff);
    connect(limit_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setMaxTokens(limit_->itemData(index).toInt()); });
    connect(question_, &QPlainTextEdit::textChanged, this, [this, line] {
        // A plain text document reports its height in lines, not pixels. The box grows with the
        // text up to four lines: with a line spacing of 17, three lines give 3 * 17 + 12 = 63
        // pixels, and six are held at 4 * 17 + 12 = 80.
        const int lines = std::clamp(int(question_->document()->size().height()), 1, 4);
        question_->setFixedHeight(lines * line + 12);
        setQuestion(question_->toPlainText());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(open_, &QToolButton::clicked, this, [this] { copyAndOpen(PromptForm::chats().front().address); });

    // Widgets and parts are brought in line with the empty form first, because load may finish
    // only later.
    followOptions();
    repack();
    load();
}

PromptSheet::~PromptSheet() = default;

// Ends in the same steps on both paths: fill the form, refresh the option widgets, then repack.
// The widgets must follow because loading can switch the changes option off.
void PromptSheet::load() {
    auto service = model_.service();
    if (!service) {
        form_.load({});
        loaded_ = true;
        followOptions();
        repack();
        return;
    }
    // The ids are copied into the work, which therefore doesn't touch the sheet from the
    // background.
    auto loading = BackgroundCall::read(service, [ids = request_.documentIDs](LibraryQueries& queries) {
        return queries.promptItems(ids, LibraryQueries::Diffs::included);
    });
    whenFinished(loading, this, [this](const Outcome<std::vector<PromptItem>>& outcome) {
        // A failed read is treated like an empty library selection, so the count shows zero
        // documents.
        form_.load(outcome.ok() ? *outcome.value : std::vector<PromptItem>{});
        loaded_ = true;
        count_->setText(PromptForm::documentCount(form_.items->size()));
        followOptions();
        repack();
    });
}

void PromptSheet::chooseTemplate(const std::string& id) {
    if (form_.templateID == id) return;
    form_.templateID = id;
    followOptions();
    repack();
}

void PromptSheet::setIncludeDiff(bool on) {
    // Equal values return early here and in the other setters, which avoids needless packing and
    // ends the loop between a widget and its setter.
    if (form_.includeDiff == on) return;
    form_.includeDiff = on;
    followOptions();
    repack();
}

void PromptSheet::setQuestion(const QString& question) {
    const std::string text = question.toStdString();
    if (form_.question == text) return;
    // Must be stored before the box is updated: setPlainText emits textChanged, which calls this
    // method again, and that inner call stops at the comparison above.
    form_.question = text;
    // Text typed by the user is already in the box; setting it again would throw away the cursor
    // position and undo history.
    if (question_->toPlainText() != question) question_->setPlainText(question);
    repack();
}

void PromptSheet::setMaxTokens(int maxTokens) {
    if (form_.maxTokens == maxTokens) return;
    form_.maxTokens = maxTokens;
    const int index = limit_->findData(maxTokens);
    // A limit that isn't in the list gives index -1; the box then keeps its selection while the
    // form still uses the new limit.
    if (index >= 0 && index != limit_->currentIndex()) limit_->setCurrentIndex(index);
    repack();
}

void PromptSheet::followOptions() {
    const PromptTemplate& chosen = form_.chosenTemplate();
    // chosenTemplate refers into the built-in vector, so the pointer difference is the template's
    // index and thus the button's id.
    if (auto* segment = purposes_->button(int(&chosen - PromptTemplate::builtIn().data())))
        segment->setChecked(true);
    intro_->setText(QString::fromStdString(chosen.intro));
    diff_->setVisible(chosen.includesDiff);
    const bool anyDiff = form_.hasDiffs();
    diff_->setEnabled(anyDiff);
    diff_->setToolTip(anyDiff ? QString() : QString("这些文档上次查看后没有改动"));
    // The value flows from the form to the checkbox here, so its toggled signal is held back.
    const QSignalBlocker quiet(diff_);
    diff_->setChecked(form_.includeDiff);
}

// Packs a copy of the form off the main thread; a result that a newer change has overtaken is
// dropped.
void PromptSheet::repack() {
    // Numbers this request. If request 6 starts while 5 is still packing, the result of 5 finds
    // generation_ at 6 and is discarded, whichever finishes first.
    const std::uint64_t generation = ++generation_;
    // The snapshot keeps later edits in the sheet from reaching the worker; the documents are
    // shared, not duplicated.
    auto packed = BackgroundCall::run([snapshot = form_] {
        std::vector<Part> parts;
        for (PromptChunk& chunk : snapshot.chunks()) {
            // The preview is taken before the chunk is moved away on the next line, and here in
            // the background because long texts take time to cut.
            QString preview = PromptForm::preview(chunk.text);
            parts.push_back({std::move(chunk), std::move(preview)});
        }
        return parts;
    });
    whenFinished(packed, this, [this, generation](const Outcome<std::vector<Part>>& outcome) {
        // On failure the parts already on screen stay.
        if (generation != generation_ || !outcome.ok()) return;
        shownGeneration_ = generation;
        parts_ = *outcome.value;
        showParts();
    });
}

void PromptSheet::showParts() {
    // Takes entries from the front until only the stretch is left. They are deleted at once rather
    // than later, so lookups by object name can't find old buttons among the new ones.
    while (partColumn_->count() > 1) {
        QLayoutItem* item = partColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QFont monospaced = [this] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(this->font().pointSizeF() * 0.85);
        return font;
    }();
    QColor quaternary = Color::secondary();
    // Works out to an opacity of 0.14, a faint tint behind the preview.
    quaternary.setAlphaF(0.4 * 0.35);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        auto* entry = new QWidget(partList_);
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* row = new QHBoxLayout;
        auto* title = new QLabel(PromptForm::partTitle(part.chunk, parts_.size()), entry);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        title->setObjectName("partTitle");
        row->addWidget(title);
        row->addWidget(described(PromptForm::tokensText(part.chunk.tokens), entry));
        row->addStretch(1);
        // The copied mark is read from the form, so it survives a rebuild of the list; an empty
        // copiedChunk equals no index.
        auto* copyButton = new QPushButton(form_.copiedChunk == part.chunk.index ? "已复制" : "复制", entry);
        copyButton->setObjectName("copyButton");
        copyButton->setAutoDefault(false);
        // The index is captured by value because parts_ is replaced on every repack.
        connect(copyButton, &QPushButton::clicked, this, [this, index = part.chunk.index] { copy(index); });
        row->addWidget(copyButton);
        stack->addLayout(row);
        auto* preview = new QLabel(part.preview, entry);
        preview->setObjectName("preview");
        preview->setTextFormat(Qt::PlainText);
        preview->setWordWrap(true);
        preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
        preview->setFont(monospaced);
        preview->setMargin(8);
        preview->setAutoFillBackground(true);
        QPalette palette = preview->palette();
        palette.setColor(QPalette::Window, quaternary);
        palette.setColor(QPalette::WindowText, Color::secondary());
        preview->setPalette(palette);
        preview->setStyleSheet("QLabel { border-radius: 6px; }");
        stack->addWidget(preview);
        // Inserting at i places the entry before the stretch and keeps the parts in order.
        partColumn_->insertWidget(int(i), entry);
    }
    footer_->setText(PromptForm::footer(parts_.size()));
    open_->setVisible(!parts_.empty());
}

// Puts the part's full text on the clipboard, not the shortened preview. An index that no shown
// part has changes nothing.
void PromptSheet::copy(int index) {
    for (const Part& part : parts_) {
        if (part.chunk.index != index) continue;
        services_->setClipboardText(QString::fromStdString(part.chunk.text));
        form_.copiedChunk = index;
        // Clearing every button first leaves at most one marked as copied.
        for (QPushButton* button : copyButtons())
            button->setText("复制");
        // The chunk index serves as the button's position, which holds while parts are numbered
        // from zero in list order; the size check guards the access.
        if (std::size_t(index) < copyButtons().size()) copyButtons()[std::size_t(index)]->setText("已复制");
        return;
    }
}

void PromptSheet::copyAndOpen(const QString& address) {
    if (parts_.empty()) return;
    // The clipboard is filled before the page opens, so the first part is ready to paste there.
    // Later parts are copied with their own buttons.
    copy(parts_.front().chunk.index);
    const QUrl url(address, QUrl::StrictMode);
    // An address without a scheme is not opened, though the text has been copied by then.
    if (url.isValid() && !url.scheme().isEmpty()) services_->openURL(url);
}

std::vector<QLabel*> PromptSheet::partTitles() const {
    auto found = partList_->findChildren<QLabel*>("partTitle");
    return {found.begin(), found.end()};
}

// Finds the buttons by object name below the list, in the order they were created, which is the
// order of the parts.
std::vector<QPushButton*> PromptSheet::copyButtons() const {
    auto found = partList_->findChildren<QPushButton*>("copyButton");
    return {found.begin(), found.end()};
}

std::vector<QLabel*> PromptSheet::previews() const {
    auto found = partList_->findChildren<QLabel*>("preview");
    return {found.begin(), found.end()};
}

} // namespace quillet
