/*
 * Hands polish and summary requests to an OnDeviceLLM and turns its answers into the recordings'
 * own types. Each request runs inside mappingErrors, which replaces three kinds of generation
 * failure with an Unavailable carrying a sentence for the user. The constructor is private and
 * make checks the llm before using it, so the requests dereference llm_ without a test.
 */
#include "LibraryCore/Recordings/OnDeviceRecordingModel.hpp"

#include "LibraryCore/Recordings/RecordingPrompts.hpp"

namespace quillet {
namespace {

// The three failures a user can act on get our sentences; any other error passes unchanged.
template <typename Body> auto mappingErrors(Body&& body) -> decltype(body()) {
    using Kind = OnDeviceLLM::GenerationError::Kind;
    try {
        return body();
    } catch (const OnDeviceLLM::GenerationError& error) {
        switch (error.kind()) {
        case Kind::exceededContextWindowSize:
            throw OnDeviceRecordingModel::Unavailable(OnDeviceRecordingModel::contextWindowMessage);
        case Kind::guardrailViolation:
            throw OnDeviceRecordingModel::Unavailable(OnDeviceRecordingModel::guardrailMessage);
        case Kind::unsupportedLanguageOrLocale:
            throw OnDeviceRecordingModel::Unavailable(OnDeviceRecordingModel::languageMessage);
        case Kind::other:
            break;
        }
        // A bare throw passes on the original exception with its own type and message. Exceptions
        // that are not a GenerationError never enter this handler.
        throw;
    }
}

} // namespace

RecordingSummary SummaryOutput::summary() const {
    RecordingSummary result{title, abstract, {}, todos};
    // A model filling in a form has no way to leave `time` out, so "" stands for none: "04:12" is
    // kept, "" becomes nullopt.
    for (const auto& point : points)
        result.points.push_back({point.text, point.time.empty() ? std::nullopt : std::optional(point.time)});
    return result;
}

OnDeviceRecordingModel OnDeviceRecordingModel::make() {
    throw Unavailable(unavailableMessage);
}

OnDeviceRecordingModel OnDeviceRecordingModel::make(std::shared_ptr<const OnDeviceLLM> llm) {
    // A null llm counts as unavailable. Availability is asked here once, not again before each
    // request.
    if (!llm || llm->availability() != OnDeviceLLM::Availability::available)
        throw Unavailable(unavailableMessage);
    return OnDeviceRecordingModel(std::move(llm));
}

std::string OnDeviceRecordingModel::polish(const std::string& text) const {
    return mappingErrors([&] { return llm_->respond(std::string(RecordingPrompts::polish), text); });
}

RecordingSummary OnDeviceRecordingModel::summarize(const std::string& text) const {
    return mappingErrors(
        [&] { return llm_->respondWithSummary(std::string(RecordingPrompts::summarize), text).summary(); });
}

RecordingSummary OnDeviceRecordingModel::merge(const std::string& text) const {
    return mappingErrors(
        [&] { return llm_->respondWithSummary(std::string(RecordingPrompts::merge), text).summary(); });
}

} // namespace quillet
