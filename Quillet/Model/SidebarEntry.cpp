/*
 * Holds one constant entry per sidebar row kind and finds the entry for a given kind. The entries'
 * functions capture nothing: what they show comes from the item and model passed at each call, so
 * titles, counts and visibility follow the model's current summary. Tag and folder rows carry only
 * an id, which the two lookup helpers resolve again each time. `filter` gives the row's own list,
 * while `narrow` writes the row's limit into a search query. Every entry sets `filter`; the other
 * function members may be null and need a test before the call.
 */
#include "Model/SidebarEntry.hpp"

#include "Model/AppModel.hpp"
#include "Support/KeyedTable.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace quillet {
namespace {

using Kind = SidebarItem::Kind;

// Kinds are numbered from 0, so the last one, `recordings` (12), gives 13. A kind declared after
// it would fall outside this count, and with it outside the lookup table.
constexpr std::size_t kindCount = static_cast<std::size_t>(Kind::recordings) + 1;

// Null when no folder in the summary has the item's id, so each caller needs an answer for that
// case. The result points into the summary's list; use it at once rather than keeping it.
const DocumentCollection* folder(const SidebarItem& item, const AppModel& model) {
    const auto& folders = model.summary().collections;
    auto found = std::find_if(folders.begin(), folders.end(),
                              [&](const DocumentCollection& c) { return c.id == item.id(); });
    return found == folders.end() ? nullptr : &*found;
}

// Same contract as `folder`: null for an unknown id, otherwise a pointer into the summary's list.
const TagSummary* tag(const SidebarItem& item, const AppModel& model) {
    const auto& tags = model.summary().tags;
    auto found =
        std::find_if(tags.begin(), tags.end(), [&](const TagSummary& t) { return t.id == item.id(); });
    return found == tags.end() ? nullptr : &*found;
}

// A smart folder's own conditions, with the search's text added to its own.
void narrowToFolder(const SidebarItem& item, const AppModel& model, SmartQuery& query) {
    const DocumentCollection* shown = folder(item, model);
    // An unknown folder, or one that is not smart, leaves the query exactly as it came.
    if (!shown || !shown->isSmart()) return;
    // The folder's query is copied and becomes the base, so the summary's stored conditions stay
    // untouched. Of the incoming query only the text and `matchesMeaning` are carried over; its
    // other conditions give way to the folder's.
    SmartQuery narrowed = *shown->query;
    // Folder text "budget" searched for "2024" becomes "budget 2024". With no folder text it is
    // just "2024", without a stray leading space, and an empty search keeps "budget".
    if (!query.text.empty())
        narrowed.text = narrowed.text.empty() ? query.text : narrowed.text + " " + query.text;
    // This choice belongs to the search being made, so it overrides whatever the folder has
    // stored.
    narrowed.matchesMeaning = query.matchesMeaning;
    query = std::move(narrowed);
}

// clang-format off
constexpr SidebarEntry entries[]{
    {.kind = Kind::all, .title = "全部文档", .symbol = "tray.full",
     .filter = [](const SidebarItem&) { return DocumentFilter::all(); },
     .count = [](const AppModel& m) { return m.summary().total; }},
    {.kind = Kind::recent, .title = "最近变更", .symbol = "clock",
     .filter = [](const SidebarItem&) { return DocumentFilter::recentlyChanged(); },
     .count = [](const AppModel& m) { return m.summary().recentlyChanged; },
     .emptyHint = [](const SidebarItem&, const AppModel&) { return "最近 7 天里改动过的文档会出现在这里"; },
     .narrow = [](const SidebarItem&, const AppModel&, SmartQuery& q) { q.modifiedWithinDays = 7; }},
    {.kind = Kind::starred, .title = "已收藏", .symbol = "star",
     .filter = [](const SidebarItem&) { return DocumentFilter::starred(); },
     .count = [](const AppModel& m) { return m.summary().starred; },
     .emptyHint = [](const SidebarItem&, const AppModel&) { return "在文档上点星标即可收藏"; },
     .narrow = [](const SidebarItem&, const AppModel&, SmartQuery& q) { q.onlyStarred = true; }},
    {.kind = Kind::duplicates, .title = "重复文件", .symbol = "doc.on.doc",
     .filter = [](const SidebarItem&) { return DocumentFilter::duplicates(); },
     .count = [](const AppModel& m) { return m.summary().duplicates; },
     .isShown = [](const SidebarItem&, const AppModel& m) { return m.summary().duplicates > 0; }},
    {.kind = Kind::unimported, .title = "未收录", .symbol = "archivebox",
     .filter = [](const SidebarItem&) { return DocumentFilter::unimported(); },
     .count = [](const AppModel& m) { return m.unimportedTotal(); },
     .isShown = [](const SidebarItem&, const AppModel& m) { return m.unimportedTotal() > 0; }},
    {.kind = Kind::dependencies, .title = "依赖目录", .symbol = nullptr,
     .filter = [](const SidebarItem&) { return DocumentFilter::dependencies(); },
     .count = [](const AppModel& m) { return m.summary().dependencies; },
     .isShown = [](const SidebarItem&, const AppModel& m) { return m.summary().dependencies > 0; }},
    {.kind = Kind::ignored, .title = "你移除的与重复副本", .symbol = nullptr,
     .filter = [](const SidebarItem&) { return DocumentFilter::ignored(); },
     .count = [](const AppModel& m) { return m.summary().ignored; },
     .isShown = [](const SidebarItem&, const AppModel& m) { return m.summary().ignored > 0; }},
    {.kind = Kind::pendingTags, .title = "AI 待确认", .symbol = "questionmark.circle",
     .filter = [](const SidebarItem&) { return DocumentFilter::pendingTags(); },
     .count = [](const AppModel& m) { return m.summary().pendingTags; },
     .isShown = [](const SidebarItem&, const AppModel& m) { return m.summary().pendingTags > 0; }},
    {.kind = Kind::tag, .title = "标签", .symbol = nullptr,
     .filter = [](const SidebarItem& item) { return DocumentFilter::tag(item.id()); },
     .isShown = [](const SidebarItem& item, const AppModel& m) { return tag(item, m) != nullptr; },
     .namedTitle = [](const SidebarItem& item, const AppModel& m) -> std::string {
         const TagSummary* shown = tag(item, m);
         if (!shown) return "标签";
         // The emoji is optional: "work" with "📌" reads "📌 work", and without one the name stands
         // alone.
         return shown->emoji ? *shown->emoji + " " + shown->name : shown->name;
     },
     .narrow = [](const SidebarItem& item, const AppModel&, SmartQuery& q) { q.tagIDs = {item.id()}; }},
    {.kind = Kind::collection, .title = "文件夹", .symbol = nullptr,
     .filter = [](const SidebarItem& item) { return DocumentFilter::collection(item.id()); },
     .isShown = [](const SidebarItem& item, const AppModel& m) { return folder(item, m) != nullptr; },
     .namedTitle = [](const SidebarItem& item, const AppModel& m) -> std::string {
         const DocumentCollection* shown = folder(item, m);
         return shown ? shown->name : "文件夹";
     },
     .emptyHint = [](const SidebarItem& item, const AppModel& m) {
         const DocumentCollection* shown = folder(item, m);
         // An unknown folder gets the same hint as an ordinary one. Both are literals, so the
         // returned pointer stays valid.
         return shown && shown->isSmart() ? "没有符合条件的文档，可以右键这个智能文件夹修改条件"
                                          : "把文档拖到侧栏的这个文件夹上，或在右键菜单里“添加到文件夹”";
     },
     .narrow = narrowToFolder},
    {.kind = Kind::project, .title = "项目", .symbol = nullptr,
     .filter = [](const SidebarItem& item) { return DocumentFilter::project(item.projectRoot()); },
     .namedTitle = [](const SidebarItem& item, const AppModel&) { return item.projectName(); },
     .narrow = [](const SidebarItem& item, const AppModel&, SmartQuery& q) {
         // A project item may have no root; there is then no path to limit by, and the query is
         // left alone.
         if (item.projectRoot()) q.projectRoots = {*item.projectRoot()};
     }},
    {.kind = Kind::scope, .title = "来源", .symbol = nullptr,
     .filter = [](const SidebarItem& item) {
         // A source group is expressed as a smart query holding only its sources, the same sources
         // `narrow` sets, so the list and a search within it agree.
         SmartQuery query;
         query.sources = sources(item.group());
         return DocumentFilter::smart(std::move(query));
     },
     .isShown = [](const SidebarItem& item, const AppModel& m) { return m.showsInSidebar(item.group()); },
     .namedTitle = [](const SidebarItem& item, const AppModel&) { return std::string(displayName(item.group())); },
     .narrow = [](const SidebarItem& item, const AppModel&, SmartQuery& q) { q.sources = sources(item.group()); }},
    // The recordings are listed by their own view; the library's list behind them is the whole.
    {.kind = Kind::recordings, .title = "录音", .symbol = "waveform",
     .filter = [](const SidebarItem&) { return DocumentFilter::all(); }},
};
// clang-format on

static_assert(keyedTable::holdsEachKeyOnce<kindCount>(std::span<const SidebarEntry>(entries),
                                                      &SidebarEntry::kind),
              "every sidebar row kind has exactly one entry");

} // namespace

// The index by kind is built at the first call and kept, so the order of the entries above does
// not matter to callers. The reference returned is to constant static data and stays valid for the
// whole run.
const SidebarEntry& SidebarEntry::of(SidebarItem::Kind kind) {
    static const auto byKind =
        keyedTable::byKey<kindCount>(std::span<const SidebarEntry>(entries), &SidebarEntry::kind);
    // There is no range check: `kind` must be a declared enumerator. `Kind::tag`, for example,
    // reads slot 8.
    return *byKind[static_cast<std::size_t>(kind)];
}

} // namespace quillet
