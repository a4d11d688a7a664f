/*
 * Builds the reader's errors, formats paths and times for display, and converts each answer record
 * to and from JSON. The converters are found by nlohmann::json through argument-dependent lookup,
 * so nested records and vectors of records pass through the same functions. Required keys are
 * written in one object literal and read with at(), which throws when a key is missing. Optional
 * keys go through one pair of helpers, so both directions agree that an absent value means an
 * absent key.
 */
#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace quillet {
namespace {

template <typename T> void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// Resets the target when the key is missing, so decoding into a reused record leaves no old value
// behind. A key that is present with null is not treated as absent: it goes to get<T>(), which
// throws a type error for a string.
template <typename T> void getOptional(const nlohmann::json& json, const char* key, std::optional<T>& value) {
    auto found = json.find(key);
    if (found == json.end())
        value.reset();
    else
        value = found->template get<T>();
}

} // namespace

NoteReadError NoteReadError::notFound(const std::string& reference) {
    return NoteReadError(Case::notFound, reference, "没有找到文档：" + reference);
}

NoteReadError NoteReadError::privateNote(const std::string& path) {
    return NoteReadError(Case::privateNote, path,
                         "这篇文档不对外提供（在“不参与 AI”的目录里或疑似含密钥）：" + path);
}

NoteReadError NoteReadError::noIndex() {
    return NoteReadError(Case::noIndex, "", "还没有索引：请先打开 Quillet 完成第一次扫描");
}

NoteReadError NoteReadError::outdatedIndex() {
    return NoteReadError(Case::outdatedIndex, "", "索引版本与命令行工具不一致：请打开最新版 Quillet 一次");
}

// Only the path becomes the payload, so two of these errors for the same path compare equal even
// when the database text differs.
NoteReadError NoteReadError::unreadableIndex(const std::string& path, const std::string& databaseText) {
    return NoteReadError(Case::unreadableIndex, path,
                         "无法读取索引文件：" + path +
                             "。它可能已损坏；Quillet 可以重建索引（在 Quillet 里清空索引后重新扫描）。\n" +
                             databaseText);
}

std::string displayPath(const std::string& path, const std::string& home) {
    // An empty home is a prefix of every path, so without this test "/etc/hosts" would become
    // "~/etc/hosts".
    if (home.empty()) return path;
    // The size test comes first so that path[home.size()] is a real character. It also means the
    // home folder itself is returned in full, not as "~".
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

std::string iso8601Timestamp(Date date) {
    // floor matters before 1970: -0.5 becomes -1 and prints 1969-12-31T23:59:59Z, while a bare
    // cast would round toward zero and give 1970-01-01T00:00:00Z.
    auto seconds = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 print as 2025-03.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

void to_json(nlohmann::json& json, const NoteSummary& value) {
    // This assignment replaces the whole value, so it has to run before the optional keys are
    // added.
    json = nlohmann::json{{"id", value.id},         {"title", value.title}, {"path", value.path},
                          {"source", value.source}, {"kind", value.kind},   {"modified", value.modified},
                          {"tags", value.tags}};
    putOptional(json, "project", value.project);
    putOptional(json, "summary", value.summary);
    putOptional(json, "snippet", value.snippet);
}

void from_json(const nlohmann::json& json, NoteSummary& value) {
    // Fields are filled one after another, so a throw partway leaves the record partly
    // overwritten.
    json.at("id").get_to(value.id);
    json.at("title").get_to(value.title);
    json.at("path").get_to(value.path);
    json.at("source").get_to(value.source);
    json.at("kind").get_to(value.kind);
    json.at("modified").get_to(value.modified);
    json.at("tags").get_to(value.tags);
    getOptional(json, "project", value.project);
    getOptional(json, "summary", value.summary);
    getOptional(json, "snippet", value.snippet);
}

void to_json(nlohmann::json& json, const NoteContent& value) {
    json = nlohmann::json{
        {"note", value.note},     {"content", value.content}, {"totalCharacters", value.totalCharacters},
        {"offset", value.offset}, {"hasMore", value.hasMore}, {"mayBeOutdated", value.mayBeOutdated}};
}

void from_json(const nlohmann::json& json, NoteContent& value) {
    json.at("note").get_to(value.note);
    json.at("content").get_to(value.content);
    json.at("totalCharacters").get_to(value.totalCharacters);
    json.at("offset").get_to(value.offset);
    json.at("hasMore").get_to(value.hasMore);
    json.at("mayBeOutdated").get_to(value.mayBeOutdated);
}

void to_json(nlohmann::json& json, const NoteLink& value) {
    json = nlohmann::json{{"title", value.title}, {"line", value.line}};
    putOptional(json, "path", value.path);
    // Tests presence, not content: an empty context is written as "" and decodes as present and
    // empty.
    putOptional(json, "context", value.context);
}

void from_json(const nlohmann::json& json, NoteLink& value) {
    json.at("title").get_to(value.title);
    json.at("line").get_to(value.line);
    getOptional(json, "path", value.path);
    getOptional(json, "context", value.context);
}

void to_json(nlohmann::json& json, const NoteLinks& value) {
    // An empty vector is written as [], which the at() calls in the decoder rely on.
    json = nlohmann::json{{"outgoing", value.outgoing}, {"backlinks", value.backlinks}};
}

void from_json(const nlohmann::json& json, NoteLinks& value) {
    json.at("outgoing").get_to(value.outgoing);
    json.at("backlinks").get_to(value.backlinks);
}

void to_json(nlohmann::json& json, const TagInfo& value) {
    json = nlohmann::json{{"name", value.name}, {"count", value.count}};
    putOptional(json, "emoji", value.emoji);
}

void from_json(const nlohmann::json& json, TagInfo& value) {
    json.at("name").get_to(value.name);
    json.at("count").get_to(value.count);
    getOptional(json, "emoji", value.emoji);
}

void to_json(nlohmann::json& json, const ProjectInfo& value) {
    json = nlohmann::json{{"name", value.name}, {"count", value.count}};
    putOptional(json, "path", value.path);
}

void from_json(const nlohmann::json& json, ProjectInfo& value) {
    json.at("name").get_to(value.name);
    json.at("count").get_to(value.count);
    getOptional(json, "path", value.path);
}

} // namespace quillet
