// The right-hand column of a recording's detail view: which sections the exported Markdown note
// holds, its file name and folder, the button that starts or cancels the export, and a line
// with the export's progress or result. Every control reads or writes the open recording's
// settings or calls its export; the column keeps nothing of its own. In the recorder panel it
// also offers "关闭", with Escape, and Return starts the export anywhere in the panel.
#pragma once

#include "LibraryCore/Recordings/RecordingMarkdown.hpp"
#include "Recording/RecordingDocument.hpp"

#include <QPointer>
#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet {

class ExportColumn final : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 280;

    // One section checkbox: its option, its label, and which generated part it needs.
    struct Section {
        enum class Needs { summary, polished, nothing };
        int option;
        const char* label;
        Needs needs;
    };
    static const std::array<Section, 6>& sections();

    ExportColumn(RecordingDocument& document, bool inPanel, QWidget* parent = nullptr);

    // Whether the export will first have to generate the part behind `option`: the summary for
    // its three sections, the polished text (an empty one counts as there) for "润色后的全文".
    static bool isPending(const Recording& recording, const Section& section);
    // Some section besides the file properties is chosen, and the name is not blank once spaces
    // and tabs are trimmed from both ends.
    static bool canExport(RecordingMarkdown::Options options, const std::string& fileName);

    QCheckBox* checkBox(int option) const;
    // The "导出时生成" mark beside a checkbox.
    QLabel* pendingMark(int option) const;
    QLineEdit* fileNameField() const { return fileName_; }
    QLabel* folderLabel() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The status line's text; none while the line is empty.
    QLabel* statusText() const;
    QPushButton* revealButton() const;

private:
    void showOptions();
    void showFileName();
    void showFolder();
    void showJob();
    void showStatus();
    void exportIfReady();

    QPointer<RecordingDocument> document_;
    bool inPanel_;
    QWidget* boxes_;
    std::array<QCheckBox*, 6> checkBoxes_{};
    std::array<QLabel*, 6> pendingMarks_{};
    QLineEdit* fileName_;
    QLabel* folder_;
    QPushButton* choose_;
    QWidget* status_;
    QPushButton* close_ = nullptr;
    QPushButton* export_;
    QPushButton* cancel_;
};

} // namespace quillet
