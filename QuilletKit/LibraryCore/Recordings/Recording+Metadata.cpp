// The metadata file's form. Writing goes through our own printer rather than the JSON
// library's: the file's layout (one member per line, "\/" for every "/") is part of the
// format, and the library would write a non-finite number as null, which makes the whole
// file unreadable and the recording vanish from the list.
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingDates.hpp"

#include <cmath>

namespace quillet {
namespace {

// --- writing -------------------------------------------------------------------------------

class Printer {
public:
    // The output so far; metadataJSON moves it out once the outermost object is closed.
    std::string text;

    // Every value goes through element() first, which writes the separator it needs, or none
    // directly after a key.
    void string(std::string_view value) {
        element();
        quoted(value);
    }

    void number(double value) {
        // Throwing ends the whole write: metadataJSON returns no text rather than a partial one.
        if (!std::isfinite(value)) throw Recording::EncodingError("录音里有无效的时间数值，无法保存。");
        element();
        text += json_coding::number(value).dump();
    }

    // Members are written in the order given, which callers keep ascending.
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The member is counted here, by its key. The flag then keeps the value that follows from
    // being counted and separated a second time.
    void key(std::string_view name) {
        element();
        quoted(name);
        text += " : ";
        pendingValue_ = true;
    }

private:
    // Starts an array element or an object member; a member's value follows its key directly.
    void element() {
        if (pendingValue_) {
            // Cleared at once, so that only the one value after the key goes without a separator.
            // When that value is an array or object, its own elements are separated normally
            // again.
            pendingValue_ = false;
            return;
        }
        // No open bracket means this is the outermost value, which starts the text without a line
        // break.
        if (counts_.empty()) return;
        // The count is tested before it is raised: the first element sees 0 and gets no comma, the
        // second sees 1 and gets one.
        if (counts_.back()++ > 0) text += ',';
        newline();
    }

    void quoted(std::string_view value) {
        // The library does the quoting and escaping; with the replace handler, invalid UTF-8
        // becomes a replacement character, where the default handler would throw.
        const std::string quoted =
            JSON(std::string(value)).dump(-1, ' ', false, JSON::error_handler_t::replace);
        for (const char c : quoted) {
            // The library leaves "/" as it is, so the backslash is added here: a/b is written as
            // a\/b, which a JSON parser reads back as a/b.
            if (c == '/') text += '\\';
            text += c;
        }
    }

    void open(char bracket) {
        // Must come before the push: the bracket is itself an element of the enclosing array or
        // object, and its separator and indent belong to that level.
        element();
        text += bracket;
        counts_.push_back(0);
    }
    // Needs a matching open before it, since it reads the last counter. The counter is removed
    // before the line break, which puts the closing bracket at the outer level's indent; an empty
    // array or object stays on one line as [] or {}.
    void close(char bracket) {
        const bool empty = counts_.back() == 0;
        counts_.pop_back();
        if (!empty) newline();
        text += bracket;
    }
    void newline() {
        text += '\n';
        // Two spaces per open bracket, so a member of an object inside the outermost one is
        // indented by four.
        text.append(counts_.size() * 2, ' ');
    }

    // One counter per open bracket, innermost last, with the elements or members started in it.
    std::vector<int> counts_;
    bool pendingValue_ = false;
};

void writeStrings(Printer& out, const std::vector<std::string>& values) {
    out.beginArray();
    for (const auto& value : values)
        out.string(value);
    out.endArray();
}

void writeSummary(Printer& out, const RecordingSummary& summary) {
    out.beginObject();
    out.key("abstract");
    writeStrings(out, summary.abstract);
    out.key("points");
    out.beginArray();
    for (const auto& point : summary.points) {
        out.beginObject();
        out.key("text");
        out.string(point.text);
        if (point.time) {
            out.key("time");
            out.string(*point.time);
        }
        out.endObject();
    }
    out.endArray();
    out.key("title");
    out.string(summary.title);
    out.key("todos");
    writeStrings(out, summary.todos);
    out.endObject();
}

// An absent value leaves the whole member out instead of writing null.
void writeOptionalString(Printer& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out.key(key);
    out.string(*value);
}

// --- reading -------------------------------------------------------------------------------

RecordingSummary::Point decodePoint(const JSON& json) {
    return {decodeRequired<std::string>(json, "text"), decodeOptional<std::string>(json, "time")};
}

RecordingSummary decodeSummary(const JSON& json) {
    RecordingSummary summary;
    summary.abstract = decodeRequired<std::vector<std::string>>(json, "abstract");
    const JSON points = decodeRequired<JSON>(json, "points");
    // Looping over a JSON object would visit its member values as if they were points, so anything
    // but an array is refused first.
    if (!points.is_array()) throw DecodingError("expected an array of points");
    for (const auto& point : points)
        summary.points.push_back(decodePoint(point));
    summary.title = decodeRequired<std::string>(json, "title");
    summary.todos = decodeRequired<std::vector<std::string>>(json, "todos");
    return summary;
}

// Reads the members metadataJSON writes. A failed check throws, and fromMetadataJSON turns that
// into nothing, so a recording is read whole or not at all.
Recording decodeRecording(const JSON& json) {
    Recording recording;
    recording.audioExtension = decodeRequired<std::string>(json, "audioExtension");
    const auto createdAt = RecordingDates::parseInternet(decodeRequired<std::string>(json, "createdAt"));
    if (!createdAt) throw DecodingError("createdAt is not an internet date");
    recording.createdAt = *createdAt;
    recording.duration = decodeRequired<double>(json, "duration");
    recording.exportedPath = decodeOptional<std::string>(json, "exportedPath");
    recording.id = decodeRequired<std::string>(json, "id");
    recording.locale = decodeOptional<std::string>(json, "locale");
    recording.marks = decodeRequired<std::vector<double>>(json, "marks");
    recording.polished = decodeOptional<std::string>(json, "polished");
    const JSON segments = decodeRequired<JSON>(json, "segments");
    if (!segments.is_array()) throw DecodingError("expected an array of segments");
    for (const auto& segment : segments)
        recording.segments.push_back({decodeRequired<double>(segment, "start"),
                                      decodeRequired<double>(segment, "end"),
                                      decodeRequired<std::string>(segment, "text")});
    const auto state = recordingStateFromStored(decodeRequired<std::string>(json, "state"));
    // A state name that is not known rejects the recording; no default is put in its place.
    if (!state) throw DecodingError("unknown state");
    recording.state = *state;
    // A missing or null summary means there is none, but one that is present must decode
    // completely or the whole recording is refused.
    if (auto found = json.find("summary"); found != json.end() && !found->is_null())
        recording.summary = decodeSummary(*found);
    recording.title = decodeRequired<std::string>(json, "title");
    return recording;
}

} // namespace

// The members are written out by hand in ascending key order, so a new one belongs at its
// alphabetical place, along with a matching line in decodeRecording.
std::string Recording::metadataJSON() const {
    // The same two tests as in fromMetadataJSON, so no file is written that reading would turn
    // down for its id or extension.
    if (!isSafeID(id) || !isSafeAudioExtension(audioExtension))
        throw EncodingError("录音的编号或音频扩展名不能用作文件名，无法保存。");
    const auto date = RecordingDates::internetText(createdAt);
    if (!date) throw EncodingError("录音的开始时间无效，无法保存。");

    Printer out;
    out.beginObject();
    out.key("audioExtension");
    out.string(audioExtension);
    out.key("createdAt");
    out.string(*date);
    out.key("duration");
    out.number(duration);
    writeOptionalString(out, "exportedPath", exportedPath);
    out.key("id");
    out.string(id);
    writeOptionalString(out, "locale", locale);
    out.key("marks");
    out.beginArray();
    for (const double mark : marks)
        out.number(mark);
    out.endArray();
    writeOptionalString(out, "polished", polished);
    out.key("segments");
    out.beginArray();
    for (const auto& segment : segments) {
        out.beginObject();
        out.key("end");
        out.number(segment.end);
        out.key("start");
        out.number(segment.start);
        out.key("text");
        out.string(segment.text);
        out.endObject();
    }
    out.endArray();
    out.key("state");
    out.string(storedName(state));
    if (summary) {
        out.key("summary");
        writeSummary(out, *summary);
    }
    out.key("title");
    out.string(title);
    out.endObject();
    // `text` is a member of a local, which a plain return would copy; the move hands the buffer
    // over.
    return std::move(out.text);
}

std::optional<Recording> Recording::fromMetadataJSON(std::string_view bytes) {
    const JSON json = JSON::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Parsing runs with exceptions off, so broken JSON arrives here as a discarded value.
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        Recording recording = decodeRecording(json);
        // The id and extension come from the file's contents, so they are tested again before a
        // caller can build a file name from them.
        if (!isSafeID(recording.id) || !isSafeAudioExtension(recording.audioExtension)) return std::nullopt;
        return recording;
    } catch (const DecodingError&) {
        // Our own checks throw DecodingError, the JSON library its own exception type. Both mean
        // unreadable metadata, and other exceptions pass through to the caller.
        return std::nullopt;
    } catch (const JSON::exception&) {
        return std::nullopt;
    }
}

} // namespace quillet
