// The info tab: the document's tags (edited by the tag editor, which writes through the
// model), its AI summary when it has one (an empty one too), and the file facts: kind,
// source, project (only inside a project), modification time, size and folder ("~" for the
// home folder), the folder a link that shows the file in the file manager. Only the tags are
// fetched, on the library's reading connection, keyed by the document's id and the model's
// revision: a load whose key is no longer current applies nothing, so after a quick switch
// the tags of the previous document never appear under the next one.
#pragma once

#include "LibraryCore/Models/TagRecords.hpp"
#include "Model/AppModel.hpp"
#include "Views/Inspector/InspectorPanel.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillet {

class InfoPanel final : public QWidget, public InspectorPanel {
public:
    // Where the tag editor comes from: by default the tag views' `TagEditor`, which is handed
    // the document and each loaded tag list; tests put their own in its place.
    struct TagEditorSlot {
        std::function<QWidget*(AppModel&)> make;
        std::function<void(QWidget*, const DocumentRecord&, const std::vector<DocumentTag>&)> show;
    };
    static void setTagEditorSlot(TagEditorSlot slot);

    // The folder as the "位置" row shows it.
    static QString folderText(const std::string& path, const QString& home);

    InfoPanel(AppModel& model, DocumentRecord document, QWidget* parent = nullptr);
    ~InfoPanel() override;

    void showDocument(const DocumentRecord& document) override;
    const DocumentRecord& document() const { return document_; }
    const std::vector<DocumentTag>& tags() const { return tags_; }
    int finishedLoads() const { return finishedLoads_; }

    // For tests: the section titles shown, in order, and the file rows as label → value.
    QStringList sectionTitles() const;
    std::vector<std::pair<QString, QString>> fileRows() const;
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* folderButton() const { return folder_; }
    QWidget* tagEditor() const { return tagEditor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    QCoro::Task<> load(std::uint64_t ticket);
    void showFacts();
    void showTags();

    AppModel& model_;
    DocumentRecord document_;
    std::vector<DocumentTag> tags_;
    PanelLoads loads_{PanelLoads::Start::atOnce};
    int finishedLoads_ = 0;

    QVBoxLayout* column_ = nullptr;
    QWidget* tagEditor_ = nullptr;
    QLabel* summaryTitle_ = nullptr;
    QLabel* summary_ = nullptr;
    QFormLayout* fileForm_ = nullptr;
    QPushButton* folder_ = nullptr;
};

} // namespace quillet
