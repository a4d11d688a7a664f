// The reader column's toolbar items: "新建笔记"; while a document is shown the Format menu, the
// star, the source toggle (or, for a Notes mirror, "在备忘录中打开", disabled: this desktop has
// no Notes application), the compare menu, the share menu and the more menu; always the
// inspector toggle. Every control calls an operation of the model, of the shared document
// actions or of the reader; the toolbar keeps no state of its own and writes one setting
// ("reader.showOutline"). Help texts name the menu bar's keys the way this desktop writes
// them. When the application offers recording, the record button sits beside "新建笔记".
// Main thread only.
#pragma once

#include "Model/AppModel.hpp"
// After the model: moc reads the library's model headers only in the order it includes them.
#include "LibraryCore/Models/LinkRecords.hpp"
#include "Reader/FormatState.hpp"
#include "Reader/ReaderViewState.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QToolButton;

namespace quillet {

class FormatMenu;

class ReaderToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t listedVersions = 20;

    using ComparisonSource = AppModel::ComparisonSource;
    enum class ExportKind { html, pdf };
    // The operations the toolbar needs beyond the model and the reader's view state.
    struct Hooks {
        std::function<FormatState()> formatState;
        std::function<void(const DocumentRecord&, const ComparisonSource&)> compare;
        std::function<void()> exitComparison;
        std::function<void(ExportKind)> exportCurrent;
    };

    // The hooks the library window's toolbar is made with; the application sets them.
    static Hooks& sharedHooks();

    ReaderToolbar(AppModel& model, ReaderViewState& viewState, Hooks hooks, QWidget* parent = nullptr);

    // The shown document's stored versions (newest first) and whether git has it.
    void setVersions(std::vector<DocumentVersion> versions, bool hasGitHistory);
    // Follows the reader, the model and the view state; called on each of their changes.
    void refresh();

    // The documents fed to AI: the whole selection when it holds the shown document and at
    // least one other, else the shown document alone.
    static std::vector<std::int64_t> promptIDs(const DocumentRecord& shown,
                                               const std::set<std::int64_t>& selection);
    // The version entry's title: its time, then "（上次查看）" for the last seen one.
    static QString versionTitle(const DocumentVersion& version);

    QToolButton* newNoteButton() const { return newNote_; }
    // Null unless recording is offered.
    QWidget* recordButton() const { return record_; }
    FormatMenu* formatMenu() const { return formatMenu_; }
    QToolButton* starButton() const { return star_; }
    QToolButton* sourceToggle() const { return sourceToggle_; }
    QToolButton* notesButton() const { return notes_; }
    QToolButton* compareButton() const { return compare_; }
    QToolButton* shareButton() const { return share_; }
    QToolButton* moreButton() const { return more_; }
    QToolButton* inspectorToggle() const { return inspector_; }
    // The menus as they stand after `refresh` (rebuilt each time).
    QMenu* compareMenu() const;
    QMenu* shareMenu() const;
    QMenu* moreMenu() const;

private:
    QToolButton* button(const QString& name, const QString& title, const QString& symbol,
                        const QString& help);
    QToolButton* menuButton(const QString& name, const QString& title, const QString& symbol,
                            const QString& help);
    void fillCompareMenu(const DocumentRecord& document);
    void fillShareMenu(const DocumentRecord& document);
    void fillMoreMenu(const DocumentRecord& document);
    void toggleInspector();

    AppModel& model_;
    ReaderViewState& viewState_;
    Hooks hooks_;
    std::vector<DocumentVersion> versions_;
    bool hasGitHistory_ = false;
    QToolButton* newNote_ = nullptr;
    QWidget* record_ = nullptr;
    FormatMenu* formatMenu_ = nullptr;
    QToolButton* star_ = nullptr;
    QToolButton* sourceToggle_ = nullptr;
    QToolButton* notes_ = nullptr;
    QToolButton* compare_ = nullptr;
    QToolButton* share_ = nullptr;
    QToolButton* more_ = nullptr;
    QToolButton* inspector_ = nullptr;
    QWidget* spacer_ = nullptr;
};

} // namespace quillet
