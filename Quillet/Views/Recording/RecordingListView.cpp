/*
 * Shows the library's recordings as a list and ties its selection, context menu, audio import and
 * notice alert to the library and the app model. RecordingRows copies nothing: it reads the
 * library's list by row, and the delegate paints from the same recordings. Selection runs both
 * ways: followSelection brings the library's choice to the list, takeListSelection takes the
 * user's choice back, and followingSelection_ keeps the first from setting off the second. Files
 * from the dialog and from a drop both end in the library's importAudio.
 */
#include "Views/Recording/RecordingListView.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Support/Format.hpp"
#include "Views/Alert.hpp"
#include "Views/Color.hpp"
#include "Views/DocumentListView/RowStyle.hpp"
#include "Views/DropFrame.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Recording/RecordButton.hpp"
#include "Views/Symbol.hpp"
#include "Views/WidgetDesktop.hpp"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyledItemDelegate>
#include <set>

namespace quillet {

// The hub's recordings as list rows, in the hub's order; reset whenever the list changes.
class RecordingRows final : public QAbstractListModel {
public:
    // Carries the recording's id with the row, so selection and menu code name a recording by id
    // and not by a row number that shifts when the list changes.
    static constexpr int idRole = Qt::UserRole + 1;

    RecordingRows(RecordingLibrary& library, QObject* parent)
        : QAbstractListModel(parent), library_(&library) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list has no children, so a valid parent gives 0. A library that is gone gives 0
        // too, and recording() then returns null.
        return parent.isValid() || !library_ ? 0 : int(library_->recordings().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Recording* shown = recording(index.row());
        if (!shown) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(shown->title);
        if (role == idRole) return QString::fromStdString(shown->id);
        return {};
    }
    // The result points into the library's own list, so use it at once and do not keep it across a
    // change of the recordings.
    const Recording* recording(int row) const {
        if (!library_ || row < 0 || row >= rowCount()) return nullptr;
        return &library_->recordings()[std::size_t(row)];
    }
    int row(const std::string& id) const {
        for (int row = 0; row < rowCount(); ++row)
            if (recording(row)->id == id) return row;
        return -1;
    }
    // There are no rows of its own to rebuild; the reset just makes the view ask for them again.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    QPointer<RecordingLibrary> library_;
};

namespace {

constexpr qreal rowPadding = 7;
constexpr qreal badgeSpacing = 4;
constexpr qreal badgePaddingX = 5;
constexpr qreal badgePaddingY = 1;
constexpr qreal detailSpacing = 6;

QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.78);
    font.setWeight(QFont::Medium);
    return font;
}

// Title and badge on the first line, date and length on the second.
class RecordingRowDelegate final : public QStyledItemDelegate {
public:
    RecordingRowDelegate(const RecordingRows& rows, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows) {}

    // The height comes from the fonts and not from the row's recording, which
    // setUniformItemSizes(true) on the list depends on. It is rounded up, so 50.2 becomes 51 and
    // the second line is not cut.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const RowStyle style(option.font);
        const qreal height =
            2 * rowPadding + style.headlineHeight() + RowStyle::lineSpacing + style.descriptionHeight();
        return {option.rect.width(), int(std::ceil(height))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        panel.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The style draws the row's background and selection; the texts are painted by hand below.
        // A row without a recording returns right after this, before save(), so save and restore
        // stay paired.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
        const Recording* recording = rows_.recording(index.row());
        if (!recording) return;

        const bool selected = option.state & QStyle::State_Selected;
        const RowStyle rowStyle(option.font);
        const QRectF area =
            QRectF(option.rect)
                .adjusted(RowStyle::horizontalPadding, rowPadding, -RowStyle::horizontalPadding, -rowPadding);
        painter->save();
        qreal titleRight = area.right();
        if (const auto badge = RecordingListView::status(*recording)) {
            const QFont font = badgeFont(option.font);
            const QFontMetricsF metrics(font);
            const QSizeF size(metrics.horizontalAdvance(badge->text) + 2 * badgePaddingX,
                              metrics.height() + 2 * badgePaddingY);
            // Right-aligned and centred on the title line. A text 30 wide gives a capsule of 30 +
            // 2 * 5 = 40; if the area ends at 300, the capsule starts at 260 and the title must
            // end at 256.
            const QRectF capsule(area.right() - size.width(),
                                 area.top() + (rowStyle.headlineHeight() - size.height()) / 2, size.width(),
                                 size.height());
            QColor fill = badge->colour;
            fill.setAlphaF(0.12);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter->setFont(font);
            painter->setPen(selected ? RowStyle::primary(option.palette, true) : badge->colour);
            painter->drawText(capsule, Qt::AlignCenter, badge->text);
            titleRight = capsule.left() - badgeSpacing;
        }
        painter->setFont(rowStyle.headline);
        painter->setPen(RowStyle::primary(option.palette, selected));
        const QRectF titleRect(area.left(), area.top(), std::max<qreal>(0, titleRight - area.left()),
                               rowStyle.headlineHeight());
        const QString title = RowStyle::flattened(QString::fromStdString(recording->title));
        painter->drawText(
            titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(rowStyle.headline).elidedText(title, Qt::ElideRight, titleRect.width()));

        painter->setFont(rowStyle.description);
        painter->setPen(RowStyle::secondary(option.palette, selected));
        const QFontMetricsF detail(rowStyle.description);
        const QString date = Format::date(recording->createdAt);
        const QString length = QString::fromStdString(RecordingTime::format(recording->duration));
        const qreal top = area.top() + rowStyle.headlineHeight() + RowStyle::lineSpacing;
        // With the area starting at 0, a date 80 wide gets a box of 81, the extra 1 being room for
        // rounding, and the length starts at 86.
        const qreal dateWidth = detail.horizontalAdvance(date);
        painter->drawText(QRectF(area.left(), top, dateWidth + 1, rowStyle.descriptionHeight()),
                          Qt::AlignLeft | Qt::AlignVCenter, date);
        painter->drawText(QRectF(area.left() + dateWidth + detailSpacing, top,
                                 std::max<qreal>(0, area.width() - dateWidth - detailSpacing),
                                 rowStyle.descriptionHeight()),
                          Qt::AlignLeft | Qt::AlignVCenter, length);
        painter->restore();
    }

private:
    const RecordingRows& rows_;
};

QStringList openPanel(QWidget* parent) {
    QFileDialog panel(parent, RecordingListView::importTitle);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setNameFilter(RecordingListView::audioNameFilter());
    panel.setLabelText(QFileDialog::Accept, "导入");
    if (panel.exec() != QDialog::Accepted) return {};
    return panel.selectedFiles();
}

} // namespace

// The state picks the case, and exportedPath counts only for a ready recording: one that still
// waits for transcription keeps that badge even if it has an export path.
std::optional<RecordingListView::Badge> RecordingListView::status(const Recording& recording) {
    switch (recording.state) {
    case Recording::State::recording:
        return Badge{"录音中", RecordButton::red()};
    case Recording::State::needsTranscription:
        return Badge{"待转写", Color::warning()};
    case Recording::State::ready:
        if (recording.exportedPath) return Badge{"已导出", Color::success()};
        return std::nullopt;
    }
    return std::nullopt;
}

QString RecordingListView::subtitle(std::size_t count) {
    return QString::number(count) + " 段";
}

// Drops URLs that are not local, folders, and files the library does not take as audio, keeping
// the order of the rest. The folder test comes first, so a folder named like a.m4a is not passed
// on as a file. The result may be empty, which dropEvent handles.
std::vector<std::string> RecordingListView::audioPaths(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) continue;
        if (RecordingLibrary::isAudioFile(path.toStdString())) paths.push_back(path.toStdString());
    }
    return paths;
}

// The set removes patterns that turn up twice and sorts the rest. With just the two fixed ones the
// result is "音频文件 (*.caf *.m4a)"; QFileDialog takes its patterns from between the brackets.
QString RecordingListView::audioNameFilter() {
    // The recorder's own containers first: the media database may not know them.
    std::set<QString> patterns{"*.caf", "*.m4a"};
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith("audio/"))
            for (const QString& pattern : type.globPatterns())
                patterns.insert(pattern);
    QStringList listed(patterns.begin(), patterns.end());
    return "音频文件 (" + listed.join(' ') + ")";
}

RecordingListView::RecordingListView(AppModel& model, RecordingLibrary& library, QWidget* parent)
    : QWidget(parent), model_(model), library_(&library) {
    setObjectName("recordingList");
    setAcceptDrops(true);
    // The file dialog and the reveal step are held as functions, and their callers test them
    // first, so an empty one turns its action off.
    chooseAudioFiles = openPanel;
    reveal = [](const std::string& path) { WidgetDesktop().revealFile(path); };

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rows_ = new RecordingRows(library, this);
    list_ = new QListView(this);
    list_->setObjectName("recordingRows");
    list_->setModel(rows_);
    list_->setItemDelegate(new RecordingRowDelegate(*rows_, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(list_, 0, 0);
    // Over the list, centred, letting clicks and drops through to it.
    placeholder_ = new EmptyState(QString(emptyTitle), EmptyIllustration::records, QString(emptyDescription),
                                  nullptr, this);
    placeholder_->setObjectName("recordingListEmpty");
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(placeholder_, 0, 0);
    dropFrame_ = new DropFrame("recordingDropFrame", this);

    importAction_ = new QAction(Symbol::icon("square.and.arrow.down"), importTitle, this);
    importAction_->setObjectName("importAudio");
    importAction_->setToolTip(importHelp);
    connect(importAction_, &QAction::triggered, this, &RecordingListView::importAudio);
    addAction(importAction_);

    // setModel() gives the list a new selection model, so this connection must come after it and
    // would have to be made again if the model were changed.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RecordingListView::takeListSelection);
    connect(list_, &QWidget::customContextMenuRequested, this, &RecordingListView::showContextMenu);
    connect(&library, &RecordingLibrary::recordingsChanged, this, &RecordingListView::followRecordings);
    connect(&library, &RecordingLibrary::selectedIDChanged, this, &RecordingListView::followSelection);
    connect(&model_, &AppModel::noticeChanged, this, &RecordingListView::followNotice);
    followRecordings();
    followNotice();
}

// isHidden() tells whether the placeholder itself was hidden, so the answer holds even before the
// window is on screen, when isVisible() would be false.
EmptyState* RecordingListView::placeholder() const {
    return placeholder_->isHidden() ? nullptr : placeholder_;
}

// The order matters: the reset drops the list's selection, so followSelection runs last to put it
// back. The flag spans the reset so that a selection change during it is not written to the
// library as the user's.
void RecordingListView::followRecordings() {
    followingSelection_ = true;
    rows_->reload();
    followingSelection_ = false;
    const std::size_t count = library_ ? library_->recordings().size() : 0;
    placeholder_->setVisible(count == 0);
    setWindowTitle(title() + " — " + subtitle(count));
    followSelection();
}

// An id with no row clears the list's selection but not the library's. clear() can signal
// selectionChanged, and without the flag takeListSelection would answer it with
// setSelectedID(std::nullopt).
void RecordingListView::followSelection() {
    if (!library_) return;
    const auto& selected = library_->selectedID();
    const int row = selected ? rows_->row(*selected) : -1;
    followingSelection_ = true;
    if (row >= 0) {
        const QModelIndex index = rows_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clear();
    }
    followingSelection_ = false;
}

void RecordingListView::takeListSelection() {
    if (followingSelection_ || !library_) return;
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        library_->setSelectedID(std::nullopt);
    } else {
        library_->setSelectedID(selected.front().data(RecordingRows::idRole).toString().toStdString());
    }
}

// Returns null for an id that is not in the list. The actions may run after the list has changed,
// so they capture the audio path and the id by value and nothing that points into the recordings.
QMenu* RecordingListView::contextMenu(const std::string& id, QWidget* parent) {
    if (!library_) return nullptr;
    const auto& recordings = library_->recordings();
    const auto found =
        std::find_if(recordings.begin(), recordings.end(), [&](const Recording& r) { return r.id == id; });
    if (found == recordings.end()) return nullptr;
    const std::string audio = library_->store().audioURL(*found);
    auto* menu = new QMenu(parent);
    connect(menu->addAction(revealTitle), &QAction::triggered, this, [this, audio] {
        if (reveal) reveal(audio);
    });
    menu->addSeparator();
    QAction* trash = menu->addAction(trashTitle);
    // A recording still being made can be revealed but not trashed.
    trash->setEnabled(found->state != Recording::State::recording);
    QPointer<RecordingLibrary> library = library_;
    connect(trash, &QAction::triggered, this, [library, id] {
        if (library) library->trash(id);
    });
    return menu;
}

void RecordingListView::showContextMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    QMenu* menu = contextMenu(index.data(RecordingRows::idRole).toString().toStdString(), this);
    if (!menu) return;
    // popup() returns at once, so the menu cannot be deleted here; without this flag each right
    // click on a row would leave one more menu under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(at));
}

void RecordingListView::importAudio() {
    if (!chooseAudioFiles || !library_) return;
    const QStringList chosen = chooseAudioFiles(this);
    if (chosen.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& path : chosen)
        paths.push_back(path.toStdString());
    (void)library_->importAudio(std::move(paths));
}

// Brings the alert in line with the model: no notice closes an open alert, a new notice updates an
// alert that already exists, and otherwise an alert is made. When the alert closes because the
// notice is gone, the finished handler finds none and sets nothing.
void RecordingListView::followNotice() {
    const auto& notice = model_.notice();
    if (!notice) {
        if (noticeAlert_) noticeAlert_->close();
        return;
    }
    if (noticeAlert_) {
        Alert::showNotice(noticeAlert_, model_.noticeKind(), QString::fromStdString(*notice));
        return;
    }
    noticeAlert_ = Alert::makeNotice(this, model_.noticeKind(), QString::fromStdString(*notice));
    noticeAlert_->setObjectName("recordingNotice");
    // Any way of closing it clears the notice, so it never comes back by itself.
    connect(noticeAlert_, &QMessageBox::finished, this, [this] {
        if (model_.notice()) model_.setNotice(std::nullopt);
    });
    noticeAlert_->open();
}

void RecordingListView::setTargeted(bool targeted) {
    targeted_ = targeted;
    dropFrame_->setGeometry(rect());
    dropFrame_->setVisible(targeted);
    if (targeted) dropFrame_->raise();
}

void RecordingListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropFrame_->setGeometry(rect());
}

// A drag enter event is also a drag move event in Qt, so both get the same test.
void RecordingListView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void RecordingListView::dragMoveEvent(QDragMoveEvent* event) {
    // Only the presence of URLs is tested here; what they name is checked at the drop. A dragged
    // folder thus shows the frame, but dropEvent ignores it.
    const bool files = event->mimeData() && event->mimeData()->hasUrls();
    setTargeted(files);
    if (files) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void RecordingListView::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    event->accept();
}

void RecordingListView::dropEvent(QDropEvent* event) {
    setTargeted(false);
    std::vector<std::string> paths =
        event->mimeData() ? audioPaths(event->mimeData()->urls()) : std::vector<std::string>();
    // A mixed drop is accepted and its audio files are imported; the event is ignored only when no
    // audio file is left or the library is gone.
    if (paths.empty() || !library_) {
        event->ignore();
        return;
    }
    (void)library_->importAudio(std::move(paths));
    event->acceptProposedAction();
}

} // namespace quillet
