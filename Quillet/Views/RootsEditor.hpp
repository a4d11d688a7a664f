// Edits a list of scan roots that its owner holds: one row per folder (the home folder as
// "用户目录（~）", folders below it as "~/…"), a minus button that removes every copy of a
// path, and "添加文件夹…", which appends the chosen folders that are not listed yet, in the
// order chosen. Every change is written back at once through `rootsEdited`. It never talks
// to the model: the owner decides when the list applies.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillet {

class RootsEditor final : public QWidget {
    Q_OBJECT

public:
    // Asks the user for folders; none when cancelled.
    using FolderChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

    explicit RootsEditor(QStringList roots, QWidget* parent = nullptr);

    // The symbol of a row: "house" for the home folder, else "folder".
    static QString symbolName(const QString& root, const QString& home);

    QStringList roots() const { return roots_; }
    void setRoots(QStringList roots);
    // The home folder used for display; the user's home unless a test sets another.
    void setHome(const QString& home);
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    // The non-native directory dialog: several folders, confirm button "添加".
    static std::optional<QStringList> chooseFolders(QWidget* parent);

    // The row texts, in order, as shown.
    QStringList rowTitles() const;

public slots:
    void addFolder();
    void remove(const QString& path);

signals:
    void rootsEdited(const QStringList& roots);

private:
    void rebuild();

    QStringList roots_;
    QString home_;
    FolderChooser chooser_ = &RootsEditor::chooseFolders;
    QVBoxLayout* rows_;
};

} // namespace quillet
