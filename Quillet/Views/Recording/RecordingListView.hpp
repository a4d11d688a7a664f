// The recordings in the library window's list column: one row per recording of the hub, newest
// first, with its title, a badge for its state, its date and its length; the selection is the
// hub's. A right-click offers the reveal of the audio file and the move to the Trash (never for
// the recording under way). Audio files dropped on the list, or chosen through "导入音频", go to
// the hub's import; a drop without any audio file is refused. While there are no recordings an
// empty state lies over the list, and the model's notice comes up as its alert, titled by the
// notice's kind, until "好" clears it.
//
// The view keeps no state of its own beside the drop highlight: rows, selection and notice live
// in the hub and the model. Its toolbar item is its one action ("导入音频"), and its window title
// carries the column's title and subtitle ("录音 — 3 段"). Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Recording/RecordingLibrary.hpp"

#include <QColor>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QListView;
class QMenu;

namespace quillet {

class EmptyState;
class RecordingRows;

class RecordingListView final : public QWidget {
    Q_OBJECT

public:
    // The badge of a row: its text drawn in its colour on a capsule of the same colour, faint.
    struct Badge {
        QString text;
        QColor colour;
        bool operator==(const Badge&) const = default;
    };
    static std::optional<Badge> status(const Recording& recording);

    static QString title() { return QStringLiteral("录音"); }
    // "3 段"
    static QString subtitle(std::size_t count);
    // The local files among `urls` that are audio, in their order.
    static std::vector<std::string> audioPaths(const QList<QUrl>& urls);
    // The open panel's filter: every audio file the system's media types name.
    static QString audioNameFilter();

    static constexpr const char* importTitle = "导入音频";
    static constexpr const char* importHelp = "导入音频文件并在本机转写";
    static constexpr const char* emptyTitle = "还没有录音";
    static constexpr const char* emptyDescription = "点工具栏的录音按钮开始";
    static constexpr const char* revealTitle = "在文件管理器中显示";
    static constexpr const char* trashTitle = "移到废纸篓";

    RecordingListView(AppModel& model, RecordingLibrary& library, QWidget* parent = nullptr);

    QListView* listView() const { return list_; }
    QAction* importAction() const { return importAction_; }
    // The empty state while it is shown, else null.
    EmptyState* placeholder() const;
    QMessageBox* noticeAlert() const { return noticeAlert_; }
    bool isTargeted() const { return targeted_; }
    // The right-click menu for a recording; null when no recording has the id.
    QMenu* contextMenu(const std::string& id, QWidget* parent);

    // The open panel for audio files: the chosen paths, none when cancelled. Tests replace it.
    std::function<QStringList(QWidget* parent)> chooseAudioFiles;
    // Shows a file in the file manager. Tests replace it.
    std::function<void(const std::string& path)> reveal;

public slots:
    // Asks for audio files and imports the chosen ones.
    void importAudio();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void followRecordings();
    void followSelection();
    void takeListSelection();
    void followNotice();
    void showContextMenu(const QPoint& at);

private:
    void setTargeted(bool targeted);

    AppModel& model_;
    QPointer<RecordingLibrary> library_;
    RecordingRows* rows_ = nullptr;
    QListView* list_ = nullptr;
    EmptyState* placeholder_ = nullptr;
    QWidget* dropFrame_ = nullptr;
    QAction* importAction_ = nullptr;
    QPointer<QMessageBox> noticeAlert_;
    bool targeted_ = false;
    bool followingSelection_ = false;
};

} // namespace quillet
