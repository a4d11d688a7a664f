/*
 * Looks notes up and turns them into the entities and JSON that the desktop actions hand out. Each
 * query opens its own reader, asks it for summaries or text and converts the result, keeping no
 * state between calls. The picker's queries are search and recent with fixed arguments. Only the
 * lookup by a list of identifiers swallows errors, one identifier at a time; elsewhere the
 * reader's exceptions pass to the caller.
 */
#include "Intents/NoteQuery.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/NoteReader/NoteReader.hpp"

#include <QJsonArray>
#include <limits>

namespace quillet {
namespace {

NoteReader openReader() {
    return NoteReader(LibraryLocation::defaultDatabasePath(), LibraryLocation::homeFolder());
}

// A note without a summary gets an empty string, so the JSON has the "summary" key in either case.
NoteEntity entity(const NoteSummary& summary) {
    return {std::to_string(summary.id), summary.title, summary.path, summary.tags,
            summary.summary.value_or("")};
}

std::vector<NoteEntity> entities(const std::vector<NoteSummary>& summaries) {
    std::vector<NoteEntity> found;
    for (const auto& summary : summaries)
        found.push_back(entity(summary));
    return found;
}

} // namespace

QJsonObject NoteEntity::json() const {
    QJsonArray tagList;
    for (const auto& tag : tags)
        tagList.append(QString::fromStdString(tag));
    return {{"id", QString::fromStdString(id)},
            {"title", QString::fromStdString(title)},
            {"path", QString::fromStdString(path)},
            {"tags", tagList},
            {"summary", QString::fromStdString(summary)}};
}

std::vector<NoteEntity> NoteQuery::entities(const std::vector<std::string>& identifiers) {
    // Opened outside the try block, so a library that cannot be opened fails the whole call
    // instead of looking like an empty result.
    auto reader = openReader();
    std::vector<NoteEntity> found;
    for (const auto& identifier : identifiers) {
        // One try per identifier: if "x" cannot be resolved, the list 3, x, 5 still yields 3 and
        // 5. An identifier given twice is returned twice.
        try {
            // Found by id a note is returned whatever its tier or folder; the actions must not
            // hand out what the lists withhold.
            if (reader.isPrivate(reader.resolve(identifier))) continue;
            found.push_back(entity(reader.locate(identifier)));
        } catch (const std::exception&) {
        }
    }
    return found;
}

std::vector<NoteEntity> NoteQuery::entitiesMatching(const std::string& text) {
    return search(text, false, 20);
}

std::vector<NoteEntity> NoteQuery::suggestedEntities() {
    return recent(7, 20);
}

std::vector<NoteEntity> NoteQuery::search(const std::string& query, bool semantic, std::int64_t limit) {
    auto reader = openReader();
    // The qualifier is needed: inside this class a plain "entities" finds the member that takes
    // identifiers and hides the helper that takes summaries.
    return quillet::entities(
        reader.search(query, semantic ? SearchMode::semantic : SearchMode::keyword, limit));
}

std::vector<NoteEntity> NoteQuery::recent(std::int64_t days, std::int64_t limit) {
    auto reader = openReader();
    return quillet::entities(reader.recent(days, limit));
}

NoteEntity NoteQuery::located(const std::string& reference) {
    auto reader = openReader();
    return entity(reader.locate(reference));
}

std::string NoteQuery::content(const std::string& identifier) {
    auto reader = openReader();
    // Starting at 0 with the largest 64-bit limit asks for the text from its beginning without a
    // cut.
    return reader.read(identifier, 0, std::numeric_limits<std::int64_t>::max()).content;
}

} // namespace quillet
