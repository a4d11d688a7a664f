/*
 * Feeds a transcript to a language model in pieces and puts the answers back together. Both passes
 * cut their text with the same grouping function, then check for cancellation, report progress and
 * call the model, in that order, for each group. Polishing joins the answers directly, while
 * summarizing keeps partial summaries and repeats the merge pass until at most one is left. The
 * step counter is shared between the summary loop and its merge passes, so progress carries on
 * from one stage to the next.
 */
#include "LibraryCore/Recordings/RecordingAI.hpp"

#include "LibraryCore/Recordings/RecordingPrompts.hpp"
#include "Platform/Joined.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {
namespace {

std::vector<std::string> lines(const std::string& text) {
    const std::vector<std::string_view> views = split(text, '\n');
    return {views.begin(), views.end()};
}

// One merge pass over the partial summaries: renderings grouped by the model's limit, each
// group merged by one request unless it is one whole rendering, which is kept as it is.
std::vector<RecordingSummary> mergePass(const std::vector<RecordingSummary>& partials,
                                        const RecordingLanguageModel& model,
                                        const RecordingAI::Progress& progress,
                                        const CancellationToken& cancellation, double& steps, double total) {
    // Renderings stay parallel to the partials, index for index; the lookup below relies on this
    // to get from a text back to its summary.
    std::vector<std::string> renderings;
    for (const auto& partial : partials)
        renderings.push_back(RecordingPrompts::render(partial));
    auto groups = RecordingAI::chunks(renderings, model.summaryChunk());
    // A rendering longer than the limit is cut, so grouping can give as many groups as there
    // are partials or more; merging those would never end. Then everything goes into one
    // request, whole.
    if (groups.size() >= partials.size()) {
        std::vector<std::string> whole;
        std::copy_if(renderings.begin(), renderings.end(), std::back_inserter(whole),
                     [](const std::string& rendering) { return !rendering.empty(); });
        groups.clear();
        // If every rendering is empty there is no group at all, the pass returns nothing, and
        // summarize ends with an empty summary.
        if (!whole.empty()) groups.push_back(std::move(whole));
    }

    std::vector<RecordingSummary> next;
    for (const auto& group : groups) {
        if (group.size() == 1) {
            // A lone piece cut from a longer rendering normally finds no match here and goes to
            // the model like any other group. Equal renderings resolve to the first partial with
            // that text.
            const auto same = std::find(renderings.begin(), renderings.end(), group.front());
            if (same != renderings.end()) {
                next.push_back(partials[static_cast<std::size_t>(same - renderings.begin())]);
                continue;
            }
        }
        cancellation.throwIfCancelled();
        // Only one step of the total is set aside for merging, but each merge adds half a step, so
        // the fraction needs a cap. With 4 chunks the total is 5: the merges report 0.8, then 0.9,
        // then 0.95 instead of 1.0.
        progress(std::min(0.95, steps / total));
        next.push_back(model.merge(joined(group, "\n\n")));
        steps += 0.5;
    }
    return next;
}

} // namespace

std::vector<std::vector<std::string>> RecordingAI::chunks(const std::vector<std::string>& texts,
                                                          std::size_t limit) {
    // With a limit of zero the cutting loop below would take empty pieces and never shorten the
    // text.
    limit = std::max<std::size_t>(limit, 1);
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> current;
    std::size_t total = 0;
    const auto add = [&](std::string_view piece, std::size_t length) {
        // A group is closed before the piece that would overflow it. With limit 10, lengths 4, 5
        // and 3 give one group of 4 and 5 and another of 3. The empty test avoids pushing an empty
        // group.
        if (!current.empty() && total + length > limit) {
            groups.push_back(std::move(current));
            // A moved-from vector has an unspecified content, so it is cleared before reuse.
            current.clear();
            total = 0;
        }
        current.emplace_back(piece);
        total += length;
    };
    for (const auto& text : texts) {
        if (text.empty()) continue;
        std::string_view rest = text;
        std::size_t length = unicode::graphemeCount(rest);
        // Length 25 with limit 10 gives pieces of 10, 10 and 5. The comparison is strict, so a
        // text of exactly 20 gives 10 and 10 and the remainder added after the loop is never
        // empty.
        while (length > limit) {
            const std::string_view piece = unicode::prefixGraphemes(rest, limit);
            add(piece, limit);
            rest.remove_prefix(piece.size());
            length -= limit;
        }
        add(rest, length);
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::string RecordingAI::polish(const Recording& recording, const RecordingLanguageModel& model,
                                const Progress& progress, const CancellationToken& cancellation) {
    std::vector<std::string> texts;
    for (const auto& segment : recording.segments)
        texts.push_back(segment.text);
    const auto groups = chunks(texts, model.polishChunk());

    std::vector<std::string> answers;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        cancellation.throwIfCancelled();
        // Reports the share finished before this call, so the first report is 0. Without groups
        // the loop is skipped, nothing is divided by zero, and the result is an empty string.
        progress(static_cast<double>(index) / static_cast<double>(groups.size()));
        const std::string answer = model.polish(Recording::joined(groups[index]));
        const std::string_view trimmed = unicode::trimmed(answer);
        // The trimmed view points into the answer, which dies at the end of this round, so the
        // text is copied into the list.
        if (!trimmed.empty()) answers.emplace_back(trimmed);
    }
    progress(1.0);
    return joined(answers, "\n\n");
}

RecordingSummary RecordingAI::summarize(const Recording& recording, const RecordingLanguageModel& model,
                                        const Progress& progress, const CancellationToken& cancellation) {
    // Splitting at line breaks lets the grouping keep each time label with its text, unless a
    // single line exceeds the limit and has to be cut.
    const auto groups = chunks(lines(recording.timedTranscript()), model.summaryChunk());
    // The extra step leaves room for merging and keeps the divisor above zero.
    const double total = static_cast<double>(groups.size()) + 1;
    double steps = 0;

    std::vector<RecordingSummary> partials;
    for (const auto& group : groups) {
        cancellation.throwIfCancelled();
        progress(steps / total);
        partials.push_back(model.summarize(joined(group, "\n")));
        steps += 1;
    }
    while (partials.size() > 1)
        partials = mergePass(partials, model, progress, cancellation, steps, total);

    progress(1.0);
    return partials.empty() ? RecordingSummary{} : partials.front();
}

} // namespace quillet
