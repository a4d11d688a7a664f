/*
 * Presents the model's documents or search hits to a Qt view as one flat list, with at most one
 * trailing row for a notice or for loading more. Signals from AppModel lead to refresh(), which
 * builds a new Shown with current(), compares it with the one held and tells the view what kind of
 * change it is. The row accessors read only the held shown_, so a view sees one consistent state
 * between refreshes.
 */
#include "Views/DocumentListView/DocumentListModel.hpp"

#include "Model/AppModel.hpp"
#include "Support/LocalFilePath.hpp"
#include "Views/DocumentListView/DocumentRow.hpp"
#include "Views/DocumentListView/SearchResultRow.hpp"

#include <QLocale>
#include <QMimeData>
#include <QUrl>

namespace quillet {

DocumentListModel::DocumentListModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    for (auto signal :
         {&AppModel::documentsChanged, &AppModel::searchResultsChanged, &AppModel::searchTextChanged,
          &AppModel::isListTruncatedChanged, &AppModel::loadedLimitChanged,
          &AppModel::unimportedMatchCountChanged, &AppModel::searchScopeChanged,
          &AppModel::duplicateKeeperIDsChanged, &AppModel::sidebarSelectionChanged})
        connect(&model_, signal, this, &DocumentListModel::refresh);
    // Assigned directly, without a reset, because no view can be attached during construction.
    shown_ = current();
}

DocumentListModel::Shown DocumentListModel::current() const {
    Shown next;
    next.searching = model_.isSearching();
    if (next.searching) {
        next.hits = model_.searchResults();
        next.unimportedMatches = model_.unimportedMatchCount();
        // The notice needs at least one hit above it, and a search over the whole scope.
        if (next.unimportedMatches >= 1 && model_.searchScope() == SearchScope::all && !next.hits.empty())
            next.trailing = RowKind::unimportedMatches;
        return next;
    }
    // "未收录" shows its own sections, not rows.
    const auto& selection = model_.sidebarSelection();
    if (selection && selection->kind() == SidebarItem::Kind::unimported) return next;
    next.documents = model_.documents();
    next.keepers = model_.duplicateKeeperIDs();
    // A truncated list ends in loadMore while the limit can still grow, and in the truncated
    // notice once it has reached maximumListLimit.
    if (model_.isListTruncated())
        next.trailing =
            model_.loadedLimit() < AppModel::maximumListLimit ? RowKind::loadMore : RowKind::truncated;
    return next;
}

bool DocumentListModel::differsInSnippetsOnly(const Shown& shown, const Shown& next) {
    // Only search hits have snippets: any other change moves, adds or takes away rows.
    if (!shown.searching || !next.searching || shown.hits.size() != next.hits.size() ||
        shown.trailing != next.trailing || shown.unimportedMatches != next.unimportedMatches ||
        shown.documents != next.documents || shown.keepers != next.keepers)
        return false;
    // Equal sizes were checked above, so the index is valid in both lists. If documents and terms
    // match row by row, no row has moved.
    for (std::size_t index = 0; index < shown.hits.size(); ++index)
        if (shown.hits[index].document != next.hits[index].document ||
            shown.hits[index].terms != next.hits[index].terms)
            return false;
    return true;
}

void DocumentListModel::refresh() {
    Shown next = current();
    // One change in the model may raise several signals. Those that leave the content the same end
    // here, without disturbing the view.
    if (next == shown_) return;
    if (differsInSnippetsOnly(shown_, next)) {
        // Selection, current row and scroll position stay where the user put them.
        Q_EMIT layoutAboutToBeChanged();
        // Every row keeps its number, so the persistent indexes stay right and need no update.
        shown_ = std::move(next);
        Q_EMIT layoutChanged();
        return;
    }
    // A reset makes views drop their selection and current row. The new content must be put in
    // place between the two calls, so that views never read a mix.
    beginResetModel();
    shown_ = std::move(next);
    endResetModel();
}

int DocumentListModel::itemCount() const {
    return int(shown_.searching ? shown_.hits.size() : shown_.documents.size());
}

int DocumentListModel::rowCount(const QModelIndex& parent) const {
    // In a flat list no row has children, so a valid parent has none to report.
    if (parent.isValid()) return 0;
    return itemCount() + (shown_.trailing ? 1 : 0);
}

DocumentListModel::RowKind DocumentListModel::kind(int row) const {
    // The trailing row comes right after the items: with 50 documents they are rows 0 to 49 and it
    // is row 50.
    if (row >= itemCount()) return shown_.trailing.value_or(RowKind::truncated);
    return shown_.searching ? RowKind::hit : RowKind::document;
}

// Returns null for the trailing row and for rows out of range. The pointer leads into shown_, so
// it must not be kept across a refresh.
const DocumentRecord* DocumentListModel::record(int row) const {
    if (row < 0 || row >= itemCount()) return nullptr;
    return shown_.searching ? &shown_.hits[std::size_t(row)].document : &shown_.documents[std::size_t(row)];
}

const SearchHit* DocumentListModel::hit(int row) const {
    if (!shown_.searching || row < 0 || row >= itemCount()) return nullptr;
    return &shown_.hits[std::size_t(row)];
}

bool DocumentListModel::isKeeper(int row) const {
    // Search hits are never marked as keepers, even if the document is one.
    const DocumentRecord* document = shown_.searching ? nullptr : record(row);
    return document && shown_.keepers.contains(document->id);
}

QString DocumentListModel::unimportedMatchText(std::int64_t count) {
    // Counts up to 999 are exact, and from 1000 on the text is "1,000+".
    return count > 999 ? QString("1,000+") : QLocale().toString(qlonglong(count));
}

QString DocumentListModel::trailingText() const {
    // Without a trailing row the fallback value selects the empty text.
    switch (shown_.trailing.value_or(RowKind::document)) {
    case RowKind::unimportedMatches:
        return "未收录中还有 " + unimportedMatchText(shown_.unimportedMatches) + " 篇匹配";
    case RowKind::truncated:
        return "只显示前 " + QLocale().toString(AppModel::maximumListLimit) +
               " 篇。用搜索或更具体的分组找到其余文档。";
    case RowKind::document:
    case RowKind::hit:
    case RowKind::loadMore:
        return {};
    }
    return {};
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const DocumentRecord* document = record(row);
    switch (role) {
    case IDRole:
        return document ? QVariant(qlonglong(document->id)) : QVariant();
    case KindRole:
        return int(kind(row));
    case Qt::DisplayRole:
        return document ? QString::fromStdString(document->title) : trailingText();
    case Qt::ToolTipRole:
        return document ? QString::fromStdString(document->path) : QVariant();
    case Qt::AccessibleTextRole:
        return accessibleText(row);
    default:
        return {};
    }
}

QString DocumentListModel::accessibleText(int row) const {
    if (const SearchHit* found = hit(row)) return SearchResultRow(*found).accessibilityText();
    if (const DocumentRecord* document = record(row))
        return DocumentRow(*document, isKeeper(row)).accessibilityText();
    return kind(row) == RowKind::loadMore ? QStringLiteral("正在载入更多文档") : trailingText();
}

Qt::ItemFlags DocumentListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The trailing row can be neither selected nor dragged, so selections hold documents only.
    if (!record(index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList DocumentListModel::mimeTypes() const {
    return {"text/uri-list"};
}

// Rows leave the list as the file URLs of their documents.
QMimeData* DocumentListModel::mimeData(const QModelIndexList& indexes) const {
    // Indexes without a document are skipped. The caller takes ownership of the returned object,
    // as Qt expects of mimeData.
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        if (const DocumentRecord* document = record(index.row()))
            urls.push_back(LocalFilePath::url(document->path));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace quillet
