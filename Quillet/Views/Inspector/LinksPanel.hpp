// The links tab: who links to the shown document (grouped by the linking document, groups in
// the order the library returns them, by id), what the document links to (resolved or not,
// with "新建" for a wiki link or embed that names no note yet), and, once the user asks, the
// documents that name it without linking ("链接" turns those mentions into links). Clicking an
// entry opens its document at the link's line or heading. The panel writes nothing itself:
// opening, new notes and mention linking are the model's.
//
// Each load runs the three queries one after another on the library's reading connection and
// applies each result as it arrives, but only while its key (document id, model revision,
// mentions switch) is still current; a failed query leaves its list empty, without a message.
#pragma once

#include "LibraryCore/Models/LinkRecords.hpp"
#include "Model/AppModel.hpp"
#include "Views/Inspector/InspectorPanel.hpp"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillet {

class ClickableRow;

class LinksPanel final : public QWidget, public InspectorPanel {
public:
    static constexpr std::int64_t mentionLimit = 30;

    struct BacklinkGroup {
        DocumentRecord source;
        std::vector<Backlink> links;
    };
    // One group per linking document, in the order each first occurs; entries keep their order.
    static std::vector<BacklinkGroup> groupedBacklinks(const std::vector<Backlink>& backlinks);
    // The anchor a resolved link opens its target at: none without one, a block reference ("^id")
    // as written, a heading as the id the page gives it.
    static std::optional<std::string> openingAnchor(const std::optional<std::string>& anchor);

    LinksPanel(AppModel& model, DocumentRecord document, QWidget* parent = nullptr);
    ~LinksPanel() override;

    void showDocument(const DocumentRecord& document) override;
    const DocumentRecord& document() const { return document_; }

    const std::vector<Backlink>& backlinks() const { return backlinks_; }
    const std::vector<OutgoingLink>& outgoing() const { return outgoing_; }
    const std::vector<UnlinkedMention>& mentions() const { return mentions_; }
    bool showsMentions() const { return showsMentions_; }
    // Asks for the unlinked mentions, as "查找提到这篇的文档" does.
    void findMentions();
    // How many loads have finished applying (tests wait for it).
    int finishedLoads() const { return finishedLoads_; }

    // The widgets as shown, for tests and screenshots.
    QLabel* backlinksTitle() const { return backlinksTitle_; }
    QLabel* outgoingTitle() const { return outgoingTitle_; }
    QLabel* mentionsTitle() const { return mentionsTitle_; }
    std::vector<ClickableRow*> backlinkGroupRows() const;
    std::vector<ClickableRow*> backlinkButtons() const;
    std::vector<ClickableRow*> outgoingRows() const;
    std::vector<ClickableRow*> mentionRows() const;
    QPushButton* findMentionsButton() const { return findButton_; }

private:
    void reload();
    QCoro::Task<> load(std::uint64_t ticket);
    void showBacklinks();
    void showOutgoing();
    void showMentions();
    QWidget* backlinkGroupRow(const BacklinkGroup& group);
    QWidget* outgoingRow(const OutgoingLink& link);
    QWidget* mentionRow(const UnlinkedMention& mention);
    QStringList documentTerms() const;

    AppModel& model_;
    DocumentRecord document_;
    std::vector<Backlink> backlinks_;
    std::vector<OutgoingLink> outgoing_;
    std::vector<UnlinkedMention> mentions_;
    bool showsMentions_ = false;
    PanelLoads loads_{PanelLoads::Start::atOnce};
    int finishedLoads_ = 0;

    QLabel* backlinksTitle_ = nullptr;
    QLabel* outgoingTitle_ = nullptr;
    QLabel* mentionsTitle_ = nullptr;
    QVBoxLayout* backlinksList_ = nullptr;
    QVBoxLayout* outgoingList_ = nullptr;
    QVBoxLayout* mentionsList_ = nullptr;
    QPushButton* findButton_ = nullptr;
};

} // namespace quillet
