/*
 * Builds a one-row card with a label and one or two buttons, each of which passes the banner's own
 * copy of the document to the model with the scope to include. The banner does not remove itself;
 * its owner replaces it when the document's state changes.
 */
#include "Views/ReaderView/UnimportedBanner.hpp"

#include "Support/TildePath.hpp"
#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace quillet {

UnimportedBanner::UnimportedBanner(AppModel& model, DocumentRecord document, const QString& home,
                                   QWidget* parent)
    : FloatingCard(narrowWidth, 12, 8, -1, parent), model_(model), document_(std::move(document)) {
    setObjectName("unimportedBanner");
    row()->addWidget(new SymbolLabel("archivebox", "这篇未收录", this), 1);
    row()->addSpacing(8);
    include_ = BannerCard::smallButton("收录", this);
    row()->addWidget(include_);
    connect(include_, &QPushButton::clicked, this,
            [this] { model_.include(document_, AppModel::Inclusion::document); });
    // Leaving here keeps includeFolder_ null, which is how callers tell that there is no folder
    // button.
    if (document_.tier == DocumentTier::ignored) return;
    includeFolder_ = BannerCard::smallButton("收录整个文件夹", this);
    includeFolder_->setToolTip(BannerCard::plainToolTip(folderText(document_, home)));
    row()->addWidget(includeFolder_);
    connect(includeFolder_, &QPushButton::clicked, this,
            [this] { model_.include(document_, AppModel::Inclusion::wholeFolder); });
}

QString UnimportedBanner::folderText(const DocumentRecord& document, const QString& home) {
    QString folder;
    if (document.tier == DocumentTier::held) {
        folder = QString::fromStdString(document.projectRoot.value_or(std::string()));
    } else {
        folder = QString::fromStdString(document.path);
        auto slash = folder.lastIndexOf('/');
        // "/n/x/a.md" gives "/n/x" and a path without a slash gives nothing. "/a.md" needs its own
        // case, as left(0) would be empty instead of "/".
        folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : folder.left(slash);
    }
    return TildePath::abbreviated(folder, home);
}

} // namespace quillet
