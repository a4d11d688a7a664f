/*
 * Turns the raw text of a chat completion into a checked AIOutput. Text that is no JSON object
 * fails as a whole, while a missing or wrongly typed field just leaves its part empty or at its
 * default. A tag candidate passes normalization, the plausibility test, the generic-word filter,
 * the spelling lookup and the duplicate check, in that order, so each step can rely on the ones
 * before it.
 */
#include "LibraryCore/AI/AIOutput.hpp"

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "MarkdownText/TagSyntax.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <map>

namespace quillet {

const std::set<std::string, std::less<>>& AIOutput::genericWords() {
    static const std::set<std::string, std::less<>> words{"文档", "笔记", "markdown", "md",   "说明",
                                                          "其他", "文件", "内容",     "note", "notes",
                                                          "doc",  "docs", "document"};
    return words;
}

std::optional<AIOutput> AIOutput::parse(std::string_view content,
                                        const std::vector<std::string>& vocabulary) {
    const JSON json = JSON::parse(content, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;

    double confidence = defaultConfidence;
    if (const auto found = json.find("confidence"); found != json.end()) {
        if (found->is_boolean())
            confidence = found->get<bool>() ? 1 : 0;
        else if (found->is_number())
            confidence = found->get<double>();
    }
    // An answer of 85 becomes 1 and -0.2 becomes 0; each accepted tag carries this same value.
    confidence = std::clamp(confidence, 0.0, 1.0);

    std::map<std::string, std::string, std::less<>> spelled; // normalized lower case → as written
    // emplace keeps the first entry for a key, so of two names differing only in case the earlier
    // one sets the spelling.
    for (const std::string& name : vocabulary)
        spelled.emplace(unicode::lowercased(LibraryIndex::normalizedTagName(name)), name);

    AIOutput output;
    std::vector<std::string> acceptedKeys;
    if (const auto tags = json.find("tags"); tags != json.end() && tags->is_array()) {
        for (const JSON& candidate : *tags) {
            // The limit counts accepted tags, so rejected candidates use up no place.
            if (output.tags.size() == maximumTags) break;
            if (!candidate.is_string()) continue;
            std::string name = LibraryIndex::normalizedTagName(candidate.get<std::string>());
            if (!TagSyntax::isPlausible(name)) continue;
            std::string key = unicode::lowercased(name);
            if (genericWords().contains(key)) continue;
            if (const auto known = spelled.find(key); known != spelled.end()) {
                name = known->second;
                // The vocabulary name is stored as written, not normalized, so its lower-case form
                // can differ from the key that found it.
                key = unicode::lowercased(name);
            }
            if (std::find(acceptedKeys.begin(), acceptedKeys.end(), key) != acceptedKeys.end()) continue;
            acceptedKeys.push_back(key);
            output.tags.push_back({std::move(name), confidence});
        }
    }

    if (const auto type = json.find("type"); type != json.end() && type->is_string())
        output.kind = documentKindFromStored(unicode::lowercased(type->get<std::string>()));

    if (const auto summary = json.find("summary"); summary != json.end() && summary->is_string()) {
        const std::string text = summary->get<std::string>();
        // trimmed is a view into text, which therefore has to stay a named local.
        const std::string_view trimmed = unicode::trimmed(text);
        if (!trimmed.empty())
            output.summary = std::string(unicode::prefixGraphemes(trimmed, summaryCharacters));
    }
    return output;
}

} // namespace quillet
