// The rows of the document list: the search hits while searching, otherwise the loaded
// documents of the sidebar selection, and after them at most one row that cannot be selected
// (more matches outside the library, the load-more spinner, or the 5,000-row note). The model
// is reset only when what it shows differs, so an equal reload keeps the scroll position and the
// selection. Rows carry their document id in `IDRole`.
#pragma once

#include "Model/AppModel.hpp"

#include <QAbstractListModel>
#include <optional>
#include <set>
#include <vector>

namespace quillet {

class DocumentListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { document, hit, unimportedMatches, loadMore, truncated };
    static constexpr int IDRole = Qt::UserRole + 1;
    static constexpr int KindRole = Qt::UserRole + 2;

    explicit DocumentListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    RowKind kind(int row) const;
    // The document of a document or hit row.
    const DocumentRecord* record(int row) const;
    const SearchHit* hit(int row) const;
    bool isKeeper(int row) const;
    // "1,000+" above 999, else the count with digit grouping.
    static QString unimportedMatchText(std::int64_t count);
    // The text of a trailing row.
    QString trailingText() const;
    // What a screen reader says for the row.
    QString accessibleText(int row) const;

public slots:
    // Takes the model's current rows; resets only when they differ from the shown ones.
    void refresh();

private:
    struct Shown {
        bool searching = false;
        std::vector<DocumentRecord> documents;
        std::vector<SearchHit> hits;
        std::optional<RowKind> trailing;
        std::int64_t unimportedMatches = 0;
        std::set<std::int64_t> keepers;
        bool operator==(const Shown&) const = default;
    };
    Shown current() const;
    // The same rows, some of which gained their snippets: only row heights change.
    static bool differsInSnippetsOnly(const Shown& shown, const Shown& next);
    int itemCount() const;

    AppModel& model_;
    Shown shown_;
};

} // namespace quillet
