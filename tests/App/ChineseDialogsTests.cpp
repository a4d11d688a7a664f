// Qt's own dialogs and menus as the application shows them: the import panel with its message
// inside it, the roots editor's folder dialog and a text field's context menu, all in Chinese.
// Pictures go to QUILLET_TEST_OUTPUT (else the test's home) for a look.
#include "ShellTestSupport.hpp"
#include "Support/QtTranslation.hpp"
#include "Views/RootsEditor.hpp"
#include "Views/WidgetDesktop.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace quillet::testing {
namespace {

class ChineseDialogsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(QtTranslation::install(QLocale(QLocale::English, QLocale::UnitedStates)));
    }
    QString picturePath(const QString& name) const {
        const QByteArray folder = qgetenv("QUILLET_TEST_OUTPUT");
        return (folder.isEmpty() ? QString::fromStdString(home) : QString::fromLocal8Bit(folder)) + "/" +
               name;
    }
    // The English words a Qt text would show if it were left untranslated.
    static QStringList english(QWidget* root) {
        QStringList found;
        static const QRegularExpression word(
            "\\b(Look in|File name|Files of type|Cancel|Open|Directory|Undo|Redo|"
            "Cut|Copy|Paste|Delete|Select All|Find)\\b");
        for (auto* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && word.match(label->text()).hasMatch()) found << label->text();
        for (auto* button : root->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(root) && word.match(button->text()).hasMatch()) found << button->text();
        return found;
    }
};

TEST_F(ChineseDialogsTest, TheImportPanelShowsItsMessageAndQtsLabelsInChinese) {
    auto panel = WidgetDesktop::importPanel("导入到“全部文档”", {{"Word 文档", {"docx", "doc"}}}, nullptr);
    panel->setDirectory(QString::fromStdString(home));
    panel->resize(760, 480);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* message = panel->findChild<QLabel*>("panelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "导入到“全部文档”");
    EXPECT_TRUE(message->isVisible());
    EXPECT_LT(message->mapTo(panel.get(), QPoint()).y(), panel->height() / 4)
        << "the message leads the panel";
    EXPECT_NE(findByText(panel.get(), "查找范围："), nullptr);
    EXPECT_TRUE(english(panel.get()).isEmpty()) << english(panel.get()).join(" | ").toStdString();
    EXPECT_TRUE(panel->grab().save(picturePath("import-panel.png")));
}

TEST_F(ChineseDialogsTest, TheRootsEditorsFolderDialogAndATextFieldsMenuAreChinese) {
    // The dialog runs modally: looked at and pictured once it is up, then cancelled.
    QStringList left;
    bool pictured = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        look.stop();
        left = english(dialog);
        pictured = dialog->grab().save(picturePath("roots-editor-add-folder.png"));
        dialog->reject();
    });
    look.start(20);
    RootsEditor editor({QString::fromStdString(home)});
    EXPECT_FALSE(RootsEditor::chooseFolders(&editor));
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(left.isEmpty()) << left.join(" | ").toStdString();

    QLineEdit field;
    field.setText("周报");
    field.show();
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    menu->popup(field.mapToGlobal(QPoint(4, 4)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section('\t', 0, 0); // less the shortcut
    EXPECT_TRUE(texts.contains("撤消(&U)")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.filter(QRegularExpression("[A-Za-z]{3,}")).isEmpty())
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(menu->grab().save(picturePath("text-field-menu.png")));
    menu->close();
}

} // namespace
} // namespace quillet::testing
