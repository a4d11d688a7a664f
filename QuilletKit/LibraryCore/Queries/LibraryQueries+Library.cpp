// The sidebar's reads: the summary, duplicate groups, tags and folders. Every count here
// uses the same condition as the list behind its entry, so a count and its list agree.
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/Joined.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <unordered_map>

namespace quillet {

namespace {

constexpr const char* unassignedProjectName = "未归属项目";

// The text after the last slash, a trailing slash ignored; "/" stays "/".
std::string lastPathComponent(std::string_view path) {
    // Strips every trailing slash but stops at one character, so "/notes//" becomes "/notes" and
    // "///" becomes "/". The size test also keeps `back` from being called on an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // Without this case the slash would be found at 0 and the name after it would be empty.
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Expects id, name, colour and emoji in columns 0 to 3. Both tag queries select these first and
// put their own columns from 4 on.
TagRef tagRef(const Statement::Row& row) {
    return TagRef{row.integer(0), row.text(1), tagColorFromStoredOrNone(row.integer(2)), row.optionalText(3)};
}

} // namespace

// MARK: - Summary

// Each count sums the very condition its list selects by, all in one pass over the table.
void LibraryQueries::readCounts(LibrarySummary& summary) {
    // Pairs each filter with the field its count goes to. The order of this table fixes the order
    // of the selected sums, of their parameters and of the columns read back, so a new count of
    // this kind needs only one more line here.
    const std::pair<DocumentFilter, std::int64_t LibrarySummary::*> counted[] = {
        {DocumentFilter::all(), &LibrarySummary::total},
        {DocumentFilter::recentlyChanged(), &LibrarySummary::recentlyChanged},
        {DocumentFilter::unread(), &LibrarySummary::unread},
        {DocumentFilter::changed(), &LibrarySummary::changed},
        {DocumentFilter::starred(), &LibrarySummary::starred},
        {DocumentFilter::dependencies(), &LibrarySummary::dependencies},
        {DocumentFilter::ignored(), &LibrarySummary::ignored},
        {DocumentFilter::pendingTags(), &LibrarySummary::pendingTags},
    };
    std::vector<std::string> sums;
    Database::Arguments arguments;
    for (const auto& counts : counted) {
        Condition where = condition(counts.first, "documents");
        // SUM adds 1 for a row that meets the condition and 0 for one that doesn't, and it skips a
        // NULL result just as WHERE would. Over an empty table SUM itself is NULL, which COALESCE
        // turns into 0.
        sums.push_back("    COALESCE(SUM(" + where.text + "), 0)");
        // Parameters are bound by position, so they must be appended in the same order as the sums
        // that use them.
        for (auto& parameter : where.parameters)
            arguments.push_back(std::move(parameter));
    }
    const std::string sql = "SELECT\n" + joined(sums, ",\n") + "\nFROM documents";
    db_.queryOne(sql, arguments, [&](const Statement::Row& row) {
        int column = 0;
        // Walks the table again in the same order, so column 0 lands in `total`, column 1 in
        // `recentlyChanged`, and so on.
        for (const auto& counts : counted)
            summary.*counts.second = row.integer(column++);
        return 0;
    });
    // Asked separately because the number of groups needs a distinct count over just these rows.
    // Three copies of one text and two of another give 5 duplicates in 2 groups.
    const Condition duplicates = condition(DocumentFilter::duplicates(), "documents");
    db_.queryOne("SELECT COUNT(*), COUNT(DISTINCT content_hash) FROM documents WHERE " + duplicates.text,
                 duplicates.parameters, [&](const Statement::Row& row) {
                     summary.duplicates = row.integer(0);
                     summary.duplicateGroups = row.integer(1);
                     return 0;
                 });
}

// Lists the project folders that have held documents, the fullest first, each with a few titles to
// recognise it by.
std::vector<HeldProject> LibraryQueries::heldProjects() {
    struct Row {
        std::string root;
        std::optional<std::string> name;
        std::int64_t count;
    };
    // All rows are read before the per-folder statement runs on the same connection.
    static constexpr auto heldFolders =
        "SELECT project_root, MAX(project_name), COUNT(*) FROM documents WHERE " + tierSQL::held +
        " AND project_root IS NOT NULL\nGROUP BY project_root ORDER BY COUNT(*) DESC";
    // Takes the three most recently modified held documents of one folder, or fewer when it has
    // fewer.
    static constexpr auto sampleTitles = "SELECT title FROM documents WHERE " + tierSQL::held +
                                         " AND project_root = ? ORDER BY mtime DESC LIMIT 3";
    // MAX skips NULL, so the name is absent only when no held document of the folder carries one.
    // The root always has a value, since the condition leaves out rows without it.
    const std::vector<Row> rows = db_.query(heldFolders, {}, [](const Statement::Row& row) {
        return Row{row.text(0), row.optionalText(1), row.integer(2)};
    });
    std::vector<HeldProject> held;
    held.reserve(rows.size());
    for (const Row& row : rows) {
        HeldProject project;
        project.root = row.root;
        // A folder without a stored name goes by its last path part, so "/work/notes" is shown as
        // "notes".
        project.name = row.name ? *row.name : lastPathComponent(row.root);
        project.count = row.count;
        project.sampleTitles =
            db_.query(sampleTitles, {row.root}, [](const Statement::Row& title) { return title.text(0); });
        held.push_back(std::move(project));
    }
    return held;
}

// Counts the documents of the main list per project root. GROUP BY puts all rows with a NULL root
// into one group, so documents outside any project make a single entry.
std::vector<ProjectSummary> LibraryQueries::projects() {
    const Condition primary = condition(DocumentFilter::all(), "documents");
    std::vector<ProjectSummary> projects = db_.query(
        "SELECT project_root, MAX(project_name), COUNT(*) FROM documents WHERE " + primary.text +
            " GROUP BY project_root",
        primary.parameters, [](const Statement::Row& row) {
            return ProjectSummary{row.optionalText(0), row.optionalText(1).value_or(unassignedProjectName),
                                  row.integer(2)};
        });
    // Documents outside any project come last, whatever their number.
    std::stable_sort(projects.begin(), projects.end(), [](const ProjectSummary& a, const ProjectSummary& b) {
        // When just one of the two has a root, that one goes first and the names are not compared.
        // Names decide only between entries that are alike in this.
        if (a.root.has_value() != b.root.has_value()) return a.root.has_value();
        return unicode::localizedStandardLess(a.name, b.name);
    });
    return projects;
}

// Builds the whole sidebar from separate reads. The folders can cost the most, as each one is
// counted by itself and a smart folder with a search text runs its search.
LibrarySummary LibraryQueries::summary() {
    LibrarySummary summary;
    readCounts(summary);
    summary.heldProjects = heldProjects();
    summary.projects = projects();
    // Per source and per kind, the documents of the list of all documents.
    const Condition primary = condition(DocumentFilter::all(), "documents");
    db_.query("SELECT source, COUNT(*) FROM documents WHERE " + primary.text + " GROUP BY source",
              primary.parameters, [&](const Statement::Row& row) {
                  // Texts that name no source are counted nowhere here.
                  if (auto source = documentSourceFromStored(row.textView(0)))
                      summary.sources[*source] = row.integer(1);
                  return 0;
              });
    // The kind in `ai_kind` wins over `kind` when present, so a document is counted once, under
    // the kind that applies. GROUP BY 1 groups by that chosen value, not by either stored column.
    db_.query("SELECT COALESCE(ai_kind, kind), COUNT(*) FROM documents WHERE " + primary.text + " GROUP BY 1",
              primary.parameters, [&](const Statement::Row& row) {
                  // A text that names no known kind is skipped, so the kinds can add up to less
                  // than the total.
                  if (auto kind = documentKindFromStored(row.textView(0)))
                      summary.kinds[*kind] = row.integer(1);
                  return 0;
              });
    summary.tags = allTags();
    summary.collections = collections();
    return summary;
}

// Empty when the key has no row, so a caller can tell a missing entry from an empty text.
std::optional<std::string> LibraryQueries::meta(const std::string& key) {
    return db_.queryOne("SELECT value FROM meta WHERE key = ?", {key},
                        [](const Statement::Row& row) { return row.text(0); });
}

// MARK: - Duplicates

std::vector<DuplicateGroup> LibraryQueries::duplicateGroups() {
    const Condition where = condition(DocumentFilter::duplicates(), "documents");
    const std::vector<DocumentRecord> rows =
        records("SELECT " + columns("documents") + " FROM documents WHERE " + where.text, where.parameters);
    // Grouped in the order the rows came, so groups whose first titles compare equal keep a
    // stable order from one read to the next.
    std::vector<DuplicateGroup> groups;
    // Holds places in `groups` rather than pointers, because the vector may move its elements as
    // it grows.
    std::unordered_map<std::string, std::size_t> groupIndex;
    for (const DocumentRecord& record : rows) {
        const std::string hash = record.contentHash.value_or(std::string());
        // The size before the push is the place the new group will take. The first hash gets 0 and
        // the second 1, while a later row with the first hash finds 0 again and adds no group.
        auto [entry, inserted] = groupIndex.try_emplace(hash, groups.size());
        if (inserted) groups.push_back(DuplicateGroup{hash, {}});
        groups[entry->second].documents.push_back(record);
    }
    // Ranked before the groups are sorted, since that sort asks each group for its keeper. A group
    // is created together with its first document, so none is empty here.
    for (DuplicateGroup& group : groups)
        group.documents = DuplicateGroup::ranked(std::move(group.documents));
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return unicode::localizedStandardLess(a.keeper().title, b.keeper().title);
    });
    return groups;
}

// Finds the other documents with the same content hash. An unknown id or a missing hash makes the
// inner query NULL, which equals nothing, so the result is empty. Empty files are left out, as
// they would all count as copies of one another.
std::vector<DocumentRecord> LibraryQueries::duplicates(std::int64_t of) {
    return records("SELECT " + columns("documents") +
                       " FROM documents\n"
                       "WHERE content_hash = (SELECT content_hash FROM documents WHERE id = ?) AND id != ? "
                       "AND size > 0\n"
                       "ORDER BY path",
                   {of, of});
}

// MARK: - Tags and folders

std::vector<TagSummary> LibraryQueries::allTags() {
    // A tag's count takes the tiers its list admits.
    static constexpr auto tagsWithUses =
        "SELECT t.id, t.name, t.color, t.emoji, t.pinned,\n"
        "       (SELECT COUNT(*) FROM document_tags dt JOIN documents d ON d.id = dt.document_id\n"
        "        WHERE dt.tag_id = t.id AND d." +
        tierSQL::notIgnored +
        ") AS uses\nFROM tags t ORDER BY t.pinned DESC, uses DESC, t.name COLLATE NOCASE";
    // The count comes from a subquery rather than a join, so a tag that no document uses is still
    // listed, with 0.
    return db_.query(tagsWithUses, {}, [](const Statement::Row& row) {
        const TagRef tag = tagRef(row);
        return TagSummary{tag.id, tag.name, tag.color, tag.emoji, row.integer(4) != 0, row.integer(5)};
    });
}

std::vector<DocumentTag> LibraryQueries::documentTags(std::int64_t documentID) {
    return db_.query("SELECT t.id, t.name, t.color, t.emoji, dt.source, dt.confidence, dt.pending\n"
                     "FROM document_tags dt JOIN tags t ON t.id = dt.tag_id WHERE dt.document_id = ?\n"
                     "ORDER BY dt.source, t.name COLLATE NOCASE",
                     {documentID}, [](const Statement::Row& row) {
                         // Only 1 and 2 are told apart; any other stored number is read as a
                         // manual tag. The rows are ordered by this number first, then by name
                         // without regard to case.
                         const std::int64_t source = row.integer(4);
                         return DocumentTag{tagRef(row),
                                            source == 1   ? TagSource::ai
                                            : source == 2 ? TagSource::file
                                                          : TagSource::manual,
                                            row.column<std::optional<double>>(5), row.integer(6) != 0};
                     });
}

// Counts a folder in one of three ways: by running the search, by a condition in SQL, or by its
// members.
std::int64_t LibraryQueries::collectionCount(const DocumentCollection& collection) {
    if (const auto& query = collection.query) {
        // A query with text is counted by fetching its list and taking the size, under the
        // `smartTextCap` limit. Without text, the condition alone can be counted and no records
        // are loaded.
        if (hasText(query->text))
            return static_cast<std::int64_t>(
                documents(DocumentFilter::smart(*query), DocumentSort::modified, smartTextCap).size());
        return countWhere(smartCondition(*query, "documents"));
    }
    // A folder without a query is counted through its id, so the id must be filled in before this
    // is called.
    return countWhere(condition(DocumentFilter::collection(collection.id), "documents"));
}

std::vector<DocumentCollection> LibraryQueries::collections() {
    // All folders are read before any is counted, because counting runs further statements on the
    // same connection. The order is the stored position, with the id settling ties.
    std::vector<DocumentCollection> folders =
        db_.query("SELECT id, name, emoji, query FROM collections ORDER BY position, id", {},
                  [](const Statement::Row& row) {
                      DocumentCollection folder;
                      folder.id = row.integer(0);
                      folder.name = row.text(1);
                      folder.emoji = row.optionalText(2);
                      // A query that does not decode leaves a plain folder, counted by its members.
                      if (auto text = row.optionalText(3)) folder.query = decodeJSONText<SmartQuery>(*text);
                      return folder;
                  });
    // Each count needs the id and the decoded query, which are both set by now.
    for (DocumentCollection& folder : folders)
        folder.count = collectionCount(folder);
    return folders;
}

} // namespace quillet
