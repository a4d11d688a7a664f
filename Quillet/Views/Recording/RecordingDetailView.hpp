// One opened recording: title and facts, the player, the transcript, polished text and summary
// tabs with the state of each tab's job, and the export column on the right. Shown in the
// library window's recordings column and in the recorder panel right after a recording was
// saved (`inPanel`, where a strip along the top edge drags the frameless panel). A thin view:
// everything it shows and does goes through the document, which outlives it.
//
// A key request of the document opens the cloud key sheet while the view is on screen; the
// sheet belongs to that one request, and closing it, saved or not, clears the request.
#pragma once

#include "Recording/RecordingDocument.hpp"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace quillet {

class CloudKeySheet;
class ExportColumn;
class PlayerBar;
class TabContent;

class RecordingDetailView : public QWidget {
    Q_OBJECT
public:
    using Tab = RecordingDocument::Tab;

    static constexpr int dragStripHeight = 14;

    RecordingDetailView(RecordingDocument& document, bool inPanel, QWidget* parent = nullptr);

    RecordingDocument* document() const { return document_; }
    bool inPanel() const { return inPanel_; }

    // Whether the recording has the tab's content: segments, a polished text that is not empty,
    // a summary (even one whose lists are all empty).
    static bool hasContent(const Recording& recording, Tab tab);
    // The key sheet's confirm button: "保存并导出", "保存并总结" or "保存并润色".
    static QString saveTitle(const RecordingDocument::KeyRequest& request);
    // "<date and time> · <duration>", then " · 1,234 字" when the transcript has characters.
    static QString facts(const Recording& recording);
    // The regenerate button shows for a tab with content whose job is not running.
    static bool showsRegenerate(const Recording& recording, Tab tab, const RecordingDocument::Job& job);
    // "润色由 AI 生成" or "总结由 AI 生成" under a generated tab with content; none otherwise.
    static std::optional<QString> aiNote(const Recording& recording, Tab tab);

    QLineEdit* titleField() const { return title_; }
    QLabel* factsLine() const { return facts_; }
    PlayerBar* playerBar() const { return player_; }
    QTabBar* tabPicker() const { return tabs_; }
    QPushButton* regenerateButton() const { return regenerate_; }
    QLabel* aiNoteLabel() const { return note_; }
    TabContent* tabContent() const { return content_; }
    ExportColumn* exportColumn() const { return export_; }
    // The panel form's top strip; none in the library window.
    QWidget* dragStrip() const { return dragStrip_; }
    // The key sheet while it is open.
    CloudKeySheet* keySheet() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* tabRow();
    void showTitle();
    void showTab();
    void showKeyRequest();
    void present(const RecordingDocument::KeyRequest& request);

    QPointer<RecordingDocument> document_;
    bool inPanel_;
    QLineEdit* title_ = nullptr;
    QLabel* facts_ = nullptr;
    PlayerBar* player_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QPushButton* regenerate_ = nullptr;
    TabContent* content_ = nullptr;
    QLabel* note_ = nullptr;
    ExportColumn* export_ = nullptr;
    QWidget* dragStrip_ = nullptr;
    QPointer<CloudKeySheet> sheet_;
    QUuid sheetRequest_;
};

} // namespace quillet
