/*
 * Builds a settings page as a tree of Qt widgets and keeps it in step with the model. A user's
 * action goes from a widget signal to the presenter, which answers with `changed` or
 * `sheetRequested`; the first leads to refresh(), which copies the model's and the presenter's
 * state back into the widgets, the second to presentSheet(). Because state flows both ways, widget
 * signals are chosen or blocked so that showing a value does not write it again. The excluded
 * folders' text is the exception to refresh(): it is loaded on construction and when the page is
 * shown.
 */
#include "Views/AISettingsView/AISettingsView.hpp"

#include "Views/AISettingsView/AIConsentSheet.hpp"
#include "Views/Alert.hpp"
#include "Views/Color.hpp"
#include "Views/SettingsView/FormSection.hpp"
#include "Views/Sheets/CloudKeyPresenter.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/AIProgressText.hpp"
#include "Views/TagViews/ProgressRing.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace quillet {
namespace {

// Makes one of the two price fields: 0 to 100000 with two decimals, so a value set from code is
// rounded too, 1.234 showing as 1.23. The title serves as accessible name only; the visible label
// is a separate widget beside the field.
QDoubleSpinBox* priceField(const QString& title, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setAccessibleName(title);
    field->setRange(0, 100000);
    field->setDecimals(2);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setFixedWidth(60);
    // The value is written when editing ends (Return or leaving the field), not per keystroke.
    field->setKeyboardTracking(false);
    return field;
}

// Recolours one label's text through a copy of its palette, leaving the other colour roles as they
// were. Calling it again replaces the earlier colour, which lets refresh() switch the key status
// back and forth.
void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Creates the sections from top to bottom, connecting each control as it is made, and only then
// listens to the presenter. The widget pointers have no value until this body or the two build
// functions assign them, so nothing may call refresh() before the last section exists.
AISettingsView::AISettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), presenter_(model, this) {
    QVBoxLayout* column = FormSection::scrollingColumn(this);

    // The switch and the progress.
    QVBoxLayout* top = FormSection::add(column, QString());
    auto* switchRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(FormSection::plain(QStringLiteral("AI 静默整理"), top->parentWidget()));
    titles->addWidget(
        FormSection::description(QStringLiteral("后台给文档打标签、判断类型、写摘要"), top->parentWidget()));
    switchRow->addLayout(titles, 1);
    switch_ = new QCheckBox(top->parentWidget());
    switch_->setAccessibleName(QStringLiteral("AI 静默整理"));
    switchRow->addWidget(switch_);
    top->addLayout(switchRow);
    progressRow_ = buildProgressRow(top->parentWidget());
    top->addWidget(progressRow_);
    // The switch shows the setting, not the click: switching on may first need the sheets.
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
        presenter_.setEnabled(on);
        // The click has already flipped the box by itself. Refreshing here puts it back to
        // `settings.enabled` even when the presenter emitted nothing, for instance while a sheet
        // still has to be answered.
        refresh();
    });

    // The service.
    QVBoxLayout* service = FormSection::add(column, QStringLiteral("服务"));
    auto* summary = new QHBoxLayout;
    summary->setSpacing(8);
    provider_ = FormSection::plain(QString(), service->parentWidget());
    summary->addWidget(provider_);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    keyIcon_ = new QLabel(service->parentWidget());
    keyStatus_ = FormSection::plain(QString(), service->parentWidget());
    status->addWidget(keyIcon_);
    status->addWidget(keyStatus_);
    summary->addLayout(status);
    summary->addStretch(1);
    modelName_ = FormSection::plain(QString(), service->parentWidget());
    colour(modelName_, Color::secondary());
    summary->addWidget(modelName_);
    summary->addSpacing(2);
    editService_ = new QPushButton(service->parentWidget());
    // Inside a QDialog, push buttons are auto-default and one of them can be pressed by Return in
    // a text field. Turning this off here and on the page's other buttons keeps Return for the
    // field being edited.
    editService_->setAutoDefault(false);
    summary->addWidget(editService_);
    service->addLayout(summary);
    connect(editService_, &QPushButton::clicked, &presenter_, &AISettingsPresenter::toggleServiceEditor);
    editor_ = buildServiceEditor(service->parentWidget());
    service->addWidget(editor_);

    // Usage and limits.
    QVBoxLayout* usage = FormSection::add(column, QStringLiteral("用量"));
    QHBoxLayout* month = FormSection::labelledRow(usage, QStringLiteral("本月用量"));
    usage_ = FormSection::plain(QString(), usage->parentWidget());
    month->addWidget(usage_);
    QHBoxLayout* limitRow = FormSection::labelledRow(usage, QStringLiteral("每月上限"));
    limit_ = new QComboBox(usage->parentWidget());
    limit_->setAccessibleName(QStringLiteral("每月上限"));
    // Items are added in the order of limitChoices(), because refresh() uses the position from
    // limitIndex() directly as the combo box index. The token count travels as item data, so a
    // pick does not depend on the title's wording.
    for (const auto& choice : AISettingsPresenter::limitChoices())
        limit_->addItem(QString::fromUtf8(choice.title), qlonglong(choice.tokens));
    limitRow->addWidget(limit_);
    // Only the user's pick writes: showing a limit that is not offered leaves it as stored.
    connect(limit_, &QComboBox::activated, this,
            [this](int index) { presenter_.setMonthlyLimit(limit_->itemData(index).toLongLong()); });
    battery_ = new QCheckBox(QStringLiteral("用电池时暂停"), usage->parentWidget());
    usage->addWidget(battery_);
    connect(battery_, &QCheckBox::clicked, &presenter_, &AISettingsPresenter::setPauseOnBattery);
    QHBoxLayout* thresholdRow =
        FormSection::labelledRow(usage, QStringLiteral("把握低于这个值的标签等你确认"));
    threshold_ = new QSlider(Qt::Horizontal, usage->parentWidget());
    // The slider counts whole steps of 0.05, so 6 to 18 stands for 0.3 to 0.9, and step 13 is
    // written as 13 / 20.0 = 0.65. Setting the range moves the initial value 0 up to 6 and emits
    // valueChanged; the connection is made afterwards so that this does not overwrite the stored
    // threshold.
    threshold_->setRange(AISettingsPresenter::thresholdSteps[0], AISettingsPresenter::thresholdSteps[1]);
    threshold_->setFixedWidth(160);
    threshold_->setAccessibleName(QStringLiteral("把握低于这个值的标签等你确认"));
    thresholdText_ = FormSection::plain(QString(), usage->parentWidget());
    thresholdText_->setFixedWidth(40);
    thresholdRow->addWidget(threshold_);
    thresholdRow->addWidget(thresholdText_);
    connect(threshold_, &QSlider::valueChanged, this,
            [this](int step) { presenter_.setThreshold(step / 20.0); });
    auto* prices = new QWidget(usage->parentWidget());
    auto* priceRow = new QHBoxLayout(prices);
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->addWidget(FormSection::plain(QStringLiteral("单价（元 / 百万 token）"), prices));
    priceRow->addStretch(1);
    priceRow->addWidget(FormSection::plain(QStringLiteral("输入"), prices));
    inputPrice_ = priceField(QStringLiteral("输入"), prices);
    priceRow->addWidget(inputPrice_);
    priceRow->addWidget(FormSection::plain(QStringLiteral("输出"), prices));
    outputPrice_ = priceField(QStringLiteral("输出"), prices);
    priceRow->addWidget(outputPrice_);
    // Set on the container, so it also appears over the labels and fields inside, which pass on a
    // tooltip request they have no text for.
    prices->setToolTip(QStringLiteral("只用来估算花费，以服务商官网价格为准"));
    usage->addWidget(prices);
    // valueChanged also fires for values set from code, unlike `clicked` or `activated`, which is
    // why refresh() blocks the signals of both price fields while it fills them.
    connect(inputPrice_, &QDoubleSpinBox::valueChanged, &presenter_, &AISettingsPresenter::setInputPrice);
    connect(outputPrice_, &QDoubleSpinBox::valueChanged, &presenter_, &AISettingsPresenter::setOutputPrice);

    // The folders AI leaves alone.
    QVBoxLayout* excluded = FormSection::add(column, QStringLiteral("不参与 AI 的目录"));
    excluded_ = new QPlainTextEdit(excluded->parentWidget());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(excluded_->font().pointSizeF() * 0.92);
    excluded_->setFont(mono);
    excluded_->setFixedHeight(80);
    // Tab moves on to the next control instead of typing a tab into the text, so the keyboard can
    // leave the editor.
    excluded_->setTabChangesFocus(true);
    excluded_->setAccessibleName(QStringLiteral("不参与 AI 的目录"));
    excluded->addWidget(excluded_);
    // textChanged fires for setPlainText() as well. Comparing with the presenter's text first
    // keeps a text that was just loaded from it from being written back as if the user had edited
    // it.
    connect(excluded_, &QPlainTextEdit::textChanged, this, [this] {
        if (excluded_->toPlainText() != presenter_.excludedText())
            presenter_.setExcludedText(excluded_->toPlainText());
    });

    // Clearing.
    QVBoxLayout* results = FormSection::add(column, QString());
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(
        FormSection::plain(QStringLiteral("AI 加的标签、类型与摘要"), results->parentWidget()));
    clearRow->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("清除…"), results->parentWidget());
    clear_->setAutoDefault(false);
    clearRow->addWidget(clear_);
    results->addLayout(clearRow);
    connect(clear_, &QPushButton::clicked, this, &AISettingsView::confirmClear);
    column->addStretch(1);

    // Connected last because refresh() dereferences nearly every widget of the page, and appear()
    // below may already emit.
    connect(&presenter_, &AISettingsPresenter::changed, this, &AISettingsView::refresh);
    connect(&presenter_, &AISettingsPresenter::sheetRequested, this, &AISettingsView::presentSheet);
    // appear() comes before the editor is filled, since it is what reads the excluded folders into
    // excludedText(). The closing refresh() gives the widgets their first state without relying on
    // a signal from appear().
    presenter_.appear();
    excluded_->setPlainText(presenter_.excludedText());
    refresh();
}

// Creates the ring, the two texts and the button empty and stores them in their members; refresh()
// gives them content. The caller hides the returned row as a whole while organizing is off, and
// the pause text and the button are hidden singly when there is nothing for them to show.
QWidget* AISettingsView::buildProgressRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FormSection::plain(QStringLiteral("进度"), row));
    layout->addStretch(1);
    ring_ = new ProgressRing(0, Color::brand(), row);
    progressText_ = FormSection::plain(QString(), row);
    pauseText_ = FormSection::description(QString(), row);
    pauseText_->setWordWrap(false);
    progressButton_ = new QPushButton(row);
    progressButton_->setAutoDefault(false);
    layout->addWidget(ring_);
    layout->addSpacing(8);
    layout->addWidget(progressText_);
    layout->addSpacing(8);
    layout->addWidget(pauseText_);
    layout->addSpacing(8);
    layout->addWidget(progressButton_);
    // The button has one fixed connection though its title changes: what a press means is decided
    // by the presenter at that moment, not by the title on show.
    connect(progressButton_, &QPushButton::clicked, &presenter_, &AISettingsPresenter::pressProgressButton);
    return row;
}

// Builds the editor with both key rows, one for a stored key and one for entering a new one.
// refresh() shows exactly one of them, depending on hasKey(), so neither is created or destroyed
// while the page lives.
QWidget* AISettingsView::buildServiceEditor(QWidget* parent) {
    auto* editor = new QWidget(parent);
    auto* rows = new QVBoxLayout(editor);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(8);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(FormSection::plain(QStringLiteral("接口地址"), editor));
    address_ = new QLineEdit(editor);
    address_->setAccessibleName(QStringLiteral("接口地址"));
    address_->setToolTip(QStringLiteral("兼容 OpenAI 接口的服务都可以，默认是 DeepSeek 官方地址"));
    addressRow->addWidget(address_, 1);
    rows->addLayout(addressRow);
    // textEdited fires for the user's typing only, so the setText() in refresh() does not come
    // back as a new address. It fires on each edit, so the address is handed over while it is
    // still being typed.
    connect(address_, &QLineEdit::textEdited, &presenter_, &AISettingsPresenter::setBaseURL);

    storedKeyRow_ = new QWidget(editor);
    auto* stored = new QHBoxLayout(storedKeyRow_);
    stored->setContentsMargins(0, 0, 0, 0);
    stored->addWidget(FormSection::plain(QStringLiteral("API 密钥"), storedKeyRow_));
    stored->addStretch(1);
    auto* keyIcon = new QLabel(storedKeyRow_);
    keyIcon->setPixmap(Symbol::icon("key.fill", Color::secondary()).pixmap(14, 14));
    stored->addWidget(keyIcon);
    auto* storedText = FormSection::plain(QStringLiteral("已保存在钥匙串"), storedKeyRow_);
    colour(storedText, Color::secondary());
    stored->addWidget(storedText);
    deleteKey_ = new QPushButton(QStringLiteral("删除"), storedKeyRow_);
    deleteKey_->setAutoDefault(false);
    stored->addWidget(deleteKey_);
    rows->addWidget(storedKeyRow_);
    connect(deleteKey_, &QPushButton::clicked, &presenter_, &AISettingsPresenter::deleteKey);

    newKeyRow_ = new QWidget(editor);
    auto* newKey = new QVBoxLayout(newKeyRow_);
    newKey->setContentsMargins(0, 0, 0, 0);
    auto* keyLine = new QHBoxLayout;
    keyField_ = new QLineEdit(newKeyRow_);
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setAccessibleName(QStringLiteral("API 密钥"));
    keyField_->setPlaceholderText(
        QStringLiteral("API 密钥（%1）").arg(QString::fromUtf8(CloudKeyPresenter::keyPlaceholder)));
    saveKey_ = new QPushButton(QStringLiteral("保存"), newKeyRow_);
    saveKey_->setAutoDefault(false);
    keyLine->addWidget(keyField_, 1);
    keyLine->addWidget(saveKey_);
    newKey->addLayout(keyLine);
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">到 DeepSeek 开放平台申请密钥</a>")
                                .arg(QString::fromLatin1(CloudKeyPresenter::keyPageURL)),
                            newKeyRow_);
    link->setTextFormat(Qt::RichText);
    descriptionStyle(link);
    // A QLabel that does not open external links itself reports the click here, and the address
    // goes to the desktop's default handler.
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    newKey->addWidget(link);
    rows->addWidget(newKeyRow_);
    connect(keyField_, &QLineEdit::textEdited, &presenter_, &AISettingsPresenter::setKeyInput);
    // Return and the button lead to the same call. The enabled state set from canSaveKey() holds
    // back the button alone, not Return.
    connect(keyField_, &QLineEdit::returnPressed, &presenter_, &AISettingsPresenter::saveKey);
    connect(saveKey_, &QPushButton::clicked, &presenter_, &AISettingsPresenter::saveKey);

    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(FormSection::plain(QStringLiteral("模型"), editor));
    modelPicker_ = new QComboBox(editor);
    modelPicker_->setAccessibleName(QStringLiteral("模型"));
    modelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    modelRow->addWidget(modelPicker_, 1);
    test_ = new QPushButton(editor);
    test_->setAutoDefault(false);
    modelRow->addWidget(test_);
    rows->addLayout(modelRow);
    // `activated` reports a pick by the user only. Clearing and refilling the list in refresh()
    // changes the current index without emitting it, so the stored model is not replaced by
    // whatever item is current for a moment.
    connect(modelPicker_, &QComboBox::activated, this,
            [this](int index) { presenter_.setModel(modelPicker_->itemText(index)); });
    connect(test_, &QPushButton::clicked, this, [this] {
        if (presenter_.canTest()) presenter_.test();
    });

    testMessage_ = FormSection::description(QString(), editor);
    rows->addWidget(testMessage_);
    return editor;
}

// Copies all state into the widgets and can be run at any time, as often as wanted. It must not
// write settings: the check boxes, combo boxes and line edits are connected to signals that only a
// user's action emits, and the slider and price fields are blocked while set. A control added here
// needs one of the two, or showing a value would store it and could set off another refresh.
void AISettingsView::refresh() {
    const AISettings& settings = model_.aiSettings();
    const AIProgress& progress = model_.aiProgress();
    switch_->setChecked(settings.enabled);

    progressRow_->setVisible(settings.enabled);
    ring_->setFraction(AISettingsPresenter::ringFraction(progress));
    ring_->setTint(progress.pause ? Color::secondary() : Color::brand());
    progressText_->setText(AISettingsPresenter::progressText(progress));
    const auto pause = AISettingsPresenter::pauseText(progress.pause);
    pauseText_->setVisible(pause.has_value());
    pauseText_->setText(pause.value_or(QString()));
    const auto button = AISettingsPresenter::progressButton(progress);
    progressButton_->setVisible(button != AISettingsPresenter::ProgressButton::none);
    progressButton_->setText(AISettingsPresenter::title(button));

    provider_->setText(providerName(settings));
    const bool hasKey = presenter_.hasKey();
    keyIcon_->setPixmap(Symbol::icon(hasKey ? "checkmark.circle.fill" : "exclamationmark.circle",
                                     hasKey ? Color::success() : Color::secondary())
                            .pixmap(14, 14));
    keyStatus_->setText(hasKey ? QStringLiteral("已配置") : QStringLiteral("未填写密钥"));
    colour(keyStatus_, hasKey ? Color::success() : Color::secondary());
    modelName_->setText(QString::fromStdString(settings.model));
    editService_->setText(presenter_.isEditingService() ? QStringLiteral("收起") : QStringLiteral("编辑"));
    editor_->setVisible(presenter_.isEditingService());

    const QString address = QString::fromStdString(settings.baseURL);
    // setText() moves the cursor to the end. Typing in the middle of the address can lead straight
    // back here, and skipping an equal text leaves the cursor where the user is working. The key
    // field below is guarded the same way.
    if (address_->text() != address) address_->setText(address);
    storedKeyRow_->setVisible(hasKey);
    newKeyRow_->setVisible(!hasKey);
    if (keyField_->text() != presenter_.keyInput()) keyField_->setText(presenter_.keyInput());
    saveKey_->setEnabled(presenter_.canSaveKey());
    // Rebuilt only when the choices change: progress arrives often and would close an open list.
    const QStringList choices = AISettingsPresenter::modelChoices(presenter_.models(), settings.model);
    // The choices on show are read back from the combo box itself, so no second copy has to be
    // kept in step with it.
    QStringList shownChoices;
    for (int n = 0; n < modelPicker_->count(); ++n)
        shownChoices << modelPicker_->itemText(n);
    if (shownChoices != choices) {
        modelPicker_->clear();
        modelPicker_->addItems(choices);
    }
    // In a combo box that is not editable this selects the item with that text and does nothing if
    // there is none, so it relies on modelChoices() including the current model. It runs after any
    // refill, which would have lost the selection.
    modelPicker_->setCurrentText(QString::fromStdString(settings.model));
    test_->setText(presenter_.isTesting() ? QStringLiteral("测试中…") : QStringLiteral("测试连接"));
    test_->setEnabled(presenter_.canTest());
    testMessage_->setVisible(presenter_.testMessage().has_value());
    testMessage_->setText(presenter_.testMessage().value_or(QString()));

    usage_->setText(AISettingsPresenter::usageText(progress));
    // Index -1 leaves the box without a selection, which is how a stored limit outside the offered
    // choices is shown rather than being replaced by a near one.
    limit_->setCurrentIndex(AISettingsPresenter::limitIndex(settings.monthlyTokenLimit).value_or(-1));
    battery_->setChecked(settings.pauseOnBattery);
    {
        // Without the blocker a threshold between two steps would be changed just by being shown:
        // 0.72 gives 14.4, the slider takes 14, and its signal would store 0.70. A value beyond
        // the range, such as 0.95, would likewise be stored as 0.9.
        const QSignalBlocker quiet(threshold_);
        // Rounds to the nearest step instead of cutting off, so 0.73 becomes 14.6 and then 15, and
        // a product that lands a hair under a whole number does not slip one step down.
        threshold_->setValue(int(std::lround(settings.pendingThreshold * 20)));
    }
    // Takes the stored threshold and not the slider's step, so the text does not depend on the
    // rounding above.
    thresholdText_->setText(AISettingsPresenter::thresholdText(settings.pendingThreshold));
    // A refresh may arrive while a price is being typed, and the unfinished number is not in the
    // settings yet. Leaving the focused field alone keeps it from being overwritten.
    if (!inputPrice_->hasFocus()) {
        // The field rounds to two decimals; unblocked, showing a stored 1.234 would write back
        // 1.23.
        const QSignalBlocker quiet(inputPrice_);
        inputPrice_->setValue(settings.inputPricePerMillion);
    }
    if (!outputPrice_->hasFocus()) {
        const QSignalBlocker quiet(outputPrice_);
        outputPrice_->setValue(settings.outputPricePerMillion);
    }
}

// Turns the presenter's current sheet into a dialog and returns without waiting for an answer. The
// answer arrives through the callback given to the dialog, and closing it leads to
// sheetDismissed(), which may request the next sheet and so bring control back here.
void AISettingsView::presentSheet() {
    const auto& requested = presenter_.sheet();
    if (!requested) return;
    QDialog* sheet = nullptr;
    if (requested->kind == AISetupSheet::Kind::key) {
        // The dialog is a child of this page and is deleted by the QWidget base, after the member
        // `presenter_` is gone. The guarded pointer turns null then, so a late callback does
        // nothing.
        QPointer<AISettingsPresenter> presenter(&presenter_);
        // The request is captured by value: `requested` refers to the presenter's own state, which
        // may have moved on by the time the key is saved, while keySaved() has to know which sheet
        // was answered.
        sheet = new CloudKeySheet(
            &model_, presenter_.keySheetTitle(*requested),
            [presenter, shown = *requested] {
                if (presenter) presenter->keySaved(shown);
            },
            this);
    } else {
        QPointer<AISettingsPresenter> presenter(&presenter_);
        sheet = new AIConsentSheet(
            providerName(model_.aiSettings()),
            [presenter] {
                if (presenter) presenter->acceptConsent();
            },
            this);
    }
    // The dialog deletes itself on closing, and `sheet_`, being a QPointer, then becomes null
    // without further work.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The next sheet waits until what the closing sheet's action queued has been recorded.
    connect(sheet, &QDialog::finished, &presenter_, &AISettingsPresenter::sheetDismissed,
            Qt::QueuedConnection);
    sheet_ = sheet;
    sheet->open();
}

// Asks before clearing and leaves the results alone unless the destructive button is the one
// pressed. While a question is open a second call does nothing; Alert::make() has the box delete
// itself on closing, which nulls `confirmation_` and allows the next question.
void AISettingsView::confirmClear() {
    if (confirmation_) return;
    confirmation_ =
        Alert::make(this, QStringLiteral("清除全部 AI 结果？"),
                    AISettingsPresenter::clearMessage(model_.aiSettings().enabled), QMessageBox::Warning);
    auto* confirm = confirmation_->addButton(QStringLiteral("清除"), QMessageBox::DestructiveRole);
    // As the only button with the reject role, this is also the one that Escape presses.
    confirmation_->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        if (button == confirm) presenter_.clearResults();
    });
    // open() returns at once, so the clearing happens later in the handler above and not before
    // this function ends.
    confirmation_->open();
}

// Reads the key's presence and the folders again each time the program shows the page. Spontaneous
// events come from the window system, for example when a minimized window is restored, and are
// passed over because the page was not newly opened.
void AISettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    presenter_.appear();
    // Replacing the text resets the cursor and the undo history, so it is done only when the text
    // really differs.
    if (excluded_->toPlainText() != presenter_.excludedText())
        excluded_->setPlainText(presenter_.excludedText());
}

} // namespace quillet
