/*
 * Answers, from memory, which document a wiki link means and which names to offer for typed text.
 * Construction derives one key per name, then prepare() fills per-name tables that run parallel to
 * the names and point into this object's own map. Copies therefore rebuild those tables, but
 * afterwards share the source's holder of completion work. Lookups go through the map by key,
 * while suggestions scan the names and rely on their stored order.
 */
#include "LibraryCore/Queries/LinkTargetIndex.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <unordered_set>

namespace quillet {

LinkTargetIndex::LinkTargetIndex(std::unordered_map<std::string, std::vector<LinkCandidate>> byKey,
                                 std::vector<std::string> names)
    : byKey(std::move(byKey)), names(std::move(names)) {
    // The parameter of the same name has been moved from by now, so the member must be read
    // through this.
    keys.reserve(this->names.size());
    for (const std::string& name : this->names)
        keys.push_back(LinkKey::normalize(name));
    prepare();
}

LinkTargetIndex::LinkTargetIndex(const LinkTargetIndex& other)
    : byKey(other.byKey), names(other.names), keys(other.keys) {
    prepare();
    // Must follow prepare(), which installs a fresh holder and would discard the shared one.
    offers_ = other.offers_;
}

LinkTargetIndex& LinkTargetIndex::operator=(const LinkTargetIndex& other) {
    if (this == &other) return *this;
    byKey = other.byKey;
    names = other.names;
    keys = other.keys;
    prepare();
    offers_ = other.offers_;
    return *this;
}

// Needs the map and keys in their final state, since it stores addresses of the map's vectors. For
// keys a, b, a the repeat flags become false, false, true.
void LinkTargetIndex::prepare() {
    candidatesOfName_.clear();
    keyRepeated_.clear();
    candidatesOfName_.reserve(keys.size());
    keyRepeated_.reserve(keys.size());
    offers_ = std::make_shared<OffersHolder>();
    std::unordered_set<std::string_view> seen;
    for (const std::string& key : keys) {
        const auto found = byKey.find(key);
        candidatesOfName_.push_back(found == byKey.end() ? nullptr : &found->second);
        keyRepeated_.push_back(!seen.insert(key).second);
    }
}

const LinkTargetIndex& LinkTargetIndex::empty() {
    static const LinkTargetIndex index;
    return index;
}

std::optional<LinkCandidate> LinkTargetIndex::resolve(const WikiLink& link, std::string_view sourcePath,
                                                      const std::optional<std::string>& sourceProject) const {
    // A link into the same document ("[[#Heading]]") is looked up under the document's own key.
    const std::string key =
        LinkKey::forFile(link.target.empty() ? sourcePath : std::string_view(link.target));
    // Being a named object, it lets the choice below bind by reference; a temporary there would
    // copy the candidates on each lookup.
    static const std::vector<LinkCandidate> none;
    const auto found = byKey.find(key);
    return LinkResolution::best(link.target, LinkKind::wiki, found == byKey.end() ? none : found->second,
                                sourcePath, sourceProject);
}

std::vector<std::string> LinkTargetIndex::suggestions(std::string_view typed, std::size_t limit) const {
    if (limit == 0) return {};
    const std::string query = unicode::lowercased(typed);
    if (query.empty())
        return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(limit, names.size()))};
    std::vector<std::string> leading;
    std::vector<std::string> inner;
    // The scan can't stop at the limit, because a later name may still start with the query. For
    // plan, my plan, planning with "plan" and limit 2, the result is plan, planning.
    for (const std::string& name : names) {
        const std::string lowered = unicode::lowercased(name);
        const std::size_t at = lowered.find(query);
        if (at == std::string::npos) continue;
        (at == 0 ? leading : inner).push_back(name);
    }
    leading.insert(leading.end(), inner.begin(), inner.end());
    if (leading.size() > limit) leading.resize(limit);
    return leading;
}

std::vector<std::string> LinkTargetIndex::sortedNames(std::vector<std::string> scratch) {
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::size_t, std::string>> measured;
    for (std::string& name : scratch) {
        if (!seen.insert(name).second) continue;
        const std::size_t length = unicode::graphemeCount(name);
        // The set keeps its own copy of the name, so moving the original out here leaves duplicate
        // detection intact.
        measured.emplace_back(length, std::move(name));
    }
    std::sort(measured.begin(), measured.end());
    std::vector<std::string> names;
    names.reserve(measured.size());
    for (auto& [length, name] : measured)
        names.push_back(std::move(name));
    return names;
}

} // namespace quillet
