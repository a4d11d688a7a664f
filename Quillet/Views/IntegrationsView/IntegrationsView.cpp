/*
 * Lays out the connections page once and afterwards only updates it. build() creates the widgets
 * and keeps pointers to those that change; refresh() fills them from the presenter whenever it
 * emits changed(). Clicks go the other way, into the presenter, whose changed() brings the new
 * state back here. Two refreshes must be told apart: the view's own only redraws from memory,
 * while the presenter's reads the files again, which happens each time the program shows the page.
 */
#include "Views/IntegrationsView/IntegrationsView.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Views/Color.hpp"
#include "Views/SettingsView/FormSection.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillet {
namespace {

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// palette() gives a read-only reference, so the colour is changed in a copy and set back. Only the
// text role is touched; the label's other colours stay.
void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Takes the family from the system's fixed font but the size from `base`, so the text stays in
// proportion to its surroundings: a 12 point base at 0.85 gives 10.2 points. The base font must
// have a point size, since Qt reports -1 for one set in pixels.
QFont monospaced(qreal scale, const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

} // namespace

IntegrationsView::IntegrationsView(AppModel&, QWidget* parent)
    : IntegrationsView(IntegrationsPresenter::defaultToolPath(), LibraryLocation::homeFolder(), parent) {}

IntegrationsView::IntegrationsView(std::string toolPath, std::string home, QWidget* parent)
    : QWidget(parent), presenter_(new IntegrationsPresenter(std::move(toolPath), std::move(home), this)) {
    // The widgets must exist before refresh() runs, because it uses their pointers unchecked. This
    // refresh() draws the presenter's initial state; no file is read until the page is shown.
    build();
    connect(presenter_, &IntegrationsPresenter::changed, this, &IntegrationsView::refresh);
    refresh();
}

std::optional<QString> IntegrationsView::chooseFolder(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(start);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    // exec() blocks in its own event loop until the dialog closes. Cancelling gives nullopt, which
    // the presenter's chooseFolder() ignores.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

QPushButton* IntegrationsView::copyButton(const QString& title, const QString& copied, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    // Remembers the normal title with the text it copies, so refresh() can switch every copy
    // button between its title and "已复制". A copy button made without this function would never
    // change its title.
    copyButtons_.push_back({button, {title, copied}});
    connect(button, &QPushButton::clicked, this, [this, copied] { presenter_->copy(copied); });
    return button;
}

void IntegrationsView::build() {
    QVBoxLayout* column = FormSection::scrollingColumn(this);

    QVBoxLayout* clients = FormSection::add(column, QStringLiteral("AI 客户端（MCP）"));
    for (MCPClient client : allMCPClients()) {
        // Used only for the copy button, whose title and text are fixed here. Status, action title
        // and enabled state start blank or at their defaults, and refresh() fills them in.
        const auto sample = presenter_->row(client);
        ClientRow row{};
        // Everything belonging to the client sits in one widget, so refresh() can disable the
        // whole row with a single call.
        row.row = new QWidget(clients->parentWidget());
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(FormSection::plain(text(displayName(client)), row.row));
        row.status = FormSection::plain(QString(), row.row);
        descriptionStyle(row.status);
        names->addWidget(row.status);
        line->addLayout(names, 1);
        row.spinner = new Spinner(14, row.row);
        line->addWidget(row.spinner);
        row.copy = copyButton(sample.copyTitle, sample.copyText, row.row);
        line->addWidget(row.copy);
        row.action = new QPushButton(row.row);
        // Inside a dialog a push button is auto-default unless told otherwise, and Enter could
        // then trigger it.
        row.action->setAutoDefault(false);
        line->addWidget(row.action);
        // The client is captured by value because the loop variable is gone by the time of a
        // click. The presenter decides at that moment whether to connect or disconnect.
        connect(row.action, &QPushButton::clicked, this, [this, client] { presenter_->perform(client); });
        clients->addWidget(row.row);
        rows_[client] = row;
    }
    message_ = FormSection::description(QString(), clients->parentWidget());
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    clients->addWidget(message_);
    FormSection::footer(
        column, QStringLiteral("连接后，这些 AI 能搜索、读取你的 Markdown，看标签和双链（只读）。"
                               "“不参与 AI”目录里的和疑似含密钥的文档不会提供。改配置前会备份原文件。"));

    QVBoxLayout* others = FormSection::add(column, QStringLiteral("其他 AI 客户端"));
    others->addWidget(FormSection::description(
        QStringLiteral("Windsurf、Cline、VS Code 等支持 MCP 的客户端，把下面的配置粘贴到它们的 MCP 设置里："),
        others->parentWidget()));
    auto* snippet = FormSection::plain(presenter_->snippet(), others->parentWidget());
    snippet->setFont(monospaced(0.85, snippet->font()));
    snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    snippet->setContentsMargins(8, 8, 8, 8);
    // Without this the label would not paint its Window colour, and the shade set below would not
    // show.
    snippet->setAutoFillBackground(true);
    QPalette shade = snippet->palette();
    // The shade is the text colour at 6% opacity, which darkens a light background slightly and
    // lightens a dark one. It is worked out once, from the palette in force while the page is
    // built.
    QColor fill = shade.color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    shade.setColor(QPalette::Window, fill);
    snippet->setPalette(shade);
    others->addWidget(snippet);
    auto* snippetRow = new QHBoxLayout;
    snippetCopy_ = copyButton(QStringLiteral("复制配置"), presenter_->snippet(), others->parentWidget());
    snippetRow->addWidget(snippetCopy_);
    snippetRow->addStretch(1);
    others->addLayout(snippetRow);

    QVBoxLayout* cli = FormSection::add(column, QStringLiteral("命令行"));
    auto* installRow = new QHBoxLayout;
    cliIcon_ = new QLabel(cli->parentWidget());
    cliIcon_->setPixmap(Symbol::icon("checkmark.circle.fill", Color::success()).pixmap(14, 14));
    installRow->addWidget(cliIcon_);
    cliStatus_ = FormSection::plain(QString(), cli->parentWidget());
    installRow->addWidget(cliStatus_);
    installRow->addStretch(1);
    install_ = new QPushButton(cli->parentWidget());
    install_->setAutoDefault(false);
    installRow->addWidget(install_);
    cli->addLayout(installRow);
    connect(install_, &QPushButton::clicked, presenter_, &IntegrationsPresenter::installCLI);
    for (const QString& example : IntegrationsPresenter::commandExamples()) {
        auto* line = new QHBoxLayout;
        auto* label = FormSection::plain(example, cli->parentWidget());
        label->setFont(monospaced(0.92, label->font()));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(copyButton(QStringLiteral("复制"), example, cli->parentWidget()));
        cli->addLayout(line);
    }
    // Computed once; refresh() does not touch this footer.
    FormSection::footer(column, presenter_->cliFooter());

    QVBoxLayout* urls = FormSection::add(column, QStringLiteral("URL 协议"));
    for (const auto& example : IntegrationsPresenter::urlExamples()) {
        auto* line = new QHBoxLayout;
        auto* label = FormSection::plain(example.label, urls->parentWidget());
        label->setFixedWidth(130);
        line->addWidget(label);
        auto* url = FormSection::elided(example.text, 320, urls->parentWidget());
        url->setFont(monospaced(0.85, url->font()));
        // Elided a second time because the first pass measured the text in the label's original
        // font, and how much fits into 320 depends on the font set just above.
        FormSection::setElided(url, example.text, 320);
        colour(url, Color::secondary());
        line->addWidget(url);
        line->addStretch(1);
        line->addWidget(copyButton(QStringLiteral("复制"), example.text, urls->parentWidget()));
        urls->addLayout(line);
    }

    QVBoxLayout* actions = FormSection::add(column, QStringLiteral("桌面动作"));
    auto* about = FormSection::plain(
        QStringLiteral("Quillet 在会话总线上提供 cn.ferrow.quillet 服务，脚本和桌面自动化工具可以调用："
                       "搜索笔记、打开笔记、读取笔记内容、最近的笔记、添加标签、新建笔记。"),
        actions->parentWidget());
    about->setWordWrap(true);
    actions->addWidget(about);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FormSection::plain(QStringLiteral("新建的笔记放在"), actions->parentWidget()));
    folder_ = FormSection::plain(QString(), actions->parentWidget());
    colour(folder_, Color::secondary());
    folderRow->addWidget(folder_);
    folderRow->addStretch(1);
    changeFolder_ = new QPushButton(QStringLiteral("更改…"), actions->parentWidget());
    changeFolder_->setAutoDefault(false);
    folderRow->addWidget(changeFolder_);
    actions->addLayout(folderRow);
    connect(changeFolder_, &QPushButton::clicked, this, [this] {
        // The dialog opens at the current folder. Its result goes to the presenter unchecked,
        // which stores it and emits changed(), and refresh() then updates the folder label.
        if (chooser_) presenter_->chooseFolder(chooser_(this, presenter_->newNoteFolder()));
    });
    FormSection::footer(column, QStringLiteral("双链里点“新建”的笔记放在当前文档旁边，不受这个设置影响。"));
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column->addStretch(1);
}

// Redraws everything that can change, without asking what did, so one signal is enough for the
// presenter. It only reads memory and may run as often as needed.
void IntegrationsView::refresh() {
    for (auto& [client, widgets] : rows_) {
        const auto row = presenter_->row(client);
        widgets.status->setText(row.status);
        colour(widgets.status, row.success ? Color::success() : Color::secondary());
        widgets.spinner->setVisible(row.busy);
        widgets.action->setText(row.actionTitle);
        // The action and its row are switched separately, and Qt lets a child work only when both
        // are enabled. Cursor, when not detected, keeps a disabled action in an enabled row, so
        // its copy button still works.
        widgets.action->setEnabled(row.actionEnabled);
        widgets.row->setEnabled(row.rowEnabled);
    }
    message_->setVisible(presenter_->message().has_value());
    message_->setText(presenter_->message().value_or(QString()));
    for (auto& [button, texts] : copyButtons_)
        button->setText(presenter_->copyTitle(texts.first, texts.second));
    cliIcon_->setVisible(presenter_->cliLink().has_value());
    cliStatus_->setText(presenter_->cliStatus());
    colour(cliStatus_, presenter_->cliLink() ? Color::success() : palette().color(QPalette::WindowText));
    install_->setText(presenter_->installTitle());
    // Shortened twice: the home folder becomes "~", then the result is elided to 300.
    FormSection::setElided(folder_, presenter_->abbreviated(presenter_->newNoteFolder().toStdString()), 300);
}

void IntegrationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // starts no reading. A show made by the program does, so changes made to the files elsewhere
    // appear when the user comes back to the page.
    if (!event->spontaneous()) presenter_->refresh();
}

} // namespace quillet
