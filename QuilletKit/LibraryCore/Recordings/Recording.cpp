/*
 * Derives a recording's text forms and checks from its fields without changing any of them. The
 * timed transcript runs the mark test on each segment as it builds that segment's line. State
 * names are translated in both directions through one switch, and the two name checks look only at
 * the characters they are given, never at the file system.
 */
#include "LibraryCore/Recordings/Recording.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstring>

namespace quillet {
namespace {

bool isASCIILetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The ASCII characters of the Unicode punctuation categories; $ + < = > ^ ` | ~ are symbols.
bool isASCIIPunctuation(unsigned char c) {
    // strchr also finds the terminating zero of its list, so without the first test a NUL byte
    // would count as punctuation.
    return c != 0 && std::strchr("!\"#%&'()*,-./:;?@[\\]_{}", c) != nullptr;
}

} // namespace

std::string Recording::joined(const std::vector<std::string>& texts) {
    std::string result;
    for (const auto& text : texts) {
        const std::string_view trimmed = unicode::trimmed(text);
        if (trimmed.empty()) continue;
        if (!result.empty()) {
            // Both ends are single bytes below 0x80 exactly when they are ASCII characters.
            const auto last = static_cast<unsigned char>(result.back());
            const auto first = static_cast<unsigned char>(trimmed.front());
            // "Hello," then "world" gives "Hello, world", while "你好" then "world" stays unspaced
            // because the last byte is 0x80 or above.
            if (last < 0x80 && first < 0x80 && (isASCIILetterOrDigit(last) || isASCIIPunctuation(last)) &&
                isASCIILetterOrDigit(first))
                result += ' ';
        }
        result += trimmed;
    }
    return result;
}

bool Recording::isMarked(const Segment& segment) const {
    // Marks are scanned in full, so they need no order. A segment from 10 to 12 accepts marks from
    // 9 to 13, and one mark can match two neighbouring segments.
    return std::any_of(marks.begin(), marks.end(),
                       [&](double mark) { return segment.start - 1 <= mark && mark <= segment.end + 1; });
}

std::string Recording::timedTranscript() const {
    std::string text;
    for (const auto& segment : segments) {
        // Comparing addresses finds the first element even when a later segment has equal
        // contents.
        if (&segment != &segments.front()) text += '\n';
        text += '[';
        text += RecordingTime::format(segment.start);
        text += ']';
        if (isMarked(segment)) text += "【重点】";
        text += ' ';
        text += segment.text;
    }
    return text;
}

std::int64_t Recording::characterCount() const {
    std::int64_t count = 0;
    for (const auto& segment : segments)
        count += static_cast<std::int64_t>(unicode::graphemeCount(segment.text));
    return count;
}

bool Recording::isSafeID(std::string_view id) {
    // Refusing a leading dot rules out "." and ".." as well as hidden names. The empty test must
    // come first because front() needs a character.
    return !id.empty() && id.front() != '.' && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

bool Recording::isSafeAudioExtension(std::string_view extension) {
    return !extension.empty() && extension.size() <= 10 &&
           std::all_of(extension.begin(), extension.end(),
                       [](char c) { return isASCIILetterOrDigit(static_cast<unsigned char>(c)); });
}

std::string_view storedName(Recording::State state) {
    switch (state) {
    case Recording::State::recording:
        return "recording";
    case Recording::State::needsTranscription:
        return "needsTranscription";
    case Recording::State::ready:
        return "ready";
    }
    return "recording";
}

std::optional<Recording::State> recordingStateFromStored(std::string_view name) {
    // Searching through storedName keeps reading and writing in step, but a new state must be
    // added to this list too, or its stored name will not be recognised.
    for (auto state :
         {Recording::State::recording, Recording::State::needsTranscription, Recording::State::ready})
        if (storedName(state) == name) return state;
    return std::nullopt;
}

} // namespace quillet
