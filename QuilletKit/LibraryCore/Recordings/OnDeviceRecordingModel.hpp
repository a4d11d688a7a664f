// Polish and summary with a language model that runs on this computer. No such model is
// packaged for this system and none may be downloaded at run time, so make() always reports
// the model unavailable and the recordings hub turns to the cloud model or asks for a key.
// The mapping from a local model's answers and failures to recordings stays here behind the
// small OnDeviceLLM interface, so that a local model can be plugged in later (tests use a
// fake): each request is a fresh conversation with one of the recording prompts as its
// instructions, and the model fills a SummaryOutput instead of writing JSON text.
#pragma once

#include "LibraryCore/Recordings/RecordingLanguageModel.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet {

// What a local model is asked to fill in for a summary; the descriptions steer it.
struct PointOutput {
    static constexpr const char* timeDescription = "最相关的原文时间，如 04:12";

    std::string text;
    std::string time;
};

struct SummaryOutput {
    static constexpr const char* titleDescription = "不超过 16 个字的标题";
    static constexpr const char* abstractDescription = "1～3 条摘要";
    static constexpr const char* pointsDescription = "2～8 条要点";
    static constexpr const char* todosDescription = "原文里明确提到的待办，没有就为空";

    std::string title;
    std::vector<std::string> abstract;
    std::vector<PointOutput> points;
    std::vector<std::string> todos;

    // Unchanged but for empty point times, which become no time.
    RecordingSummary summary() const;
};

// A language model on this computer.
class OnDeviceLLM {
public:
    enum class Availability { available, unavailable };

    // How a generation failed; `other` is passed on unchanged.
    class GenerationError : public std::runtime_error {
    public:
        enum class Kind { exceededContextWindowSize, guardrailViolation, unsupportedLanguageOrLocale, other };
        GenerationError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    virtual ~OnDeviceLLM() = default;
    virtual Availability availability() const = 0;
    // One new conversation with `instructions`, answering `prompt` as text.
    virtual std::string respond(const std::string& instructions, const std::string& prompt) const = 0;
    // One new conversation with `instructions`, answering `prompt` by filling a SummaryOutput.
    virtual SummaryOutput respondWithSummary(const std::string& instructions,
                                             const std::string& prompt) const = 0;
};

class OnDeviceRecordingModel : public RecordingLanguageModel {
public:
    // Every failure of this model; what() is the sentence shown to the user.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* unavailableMessage = "本机模型暂时不可用。";
    static constexpr const char* contextWindowMessage = "内容超出了本机模型一次能处理的长度。";
    static constexpr const char* guardrailMessage =
        "本机模型的安全限制拒绝处理这段内容。可以在设置 → AI 整理里填写云端模型密钥后重试。";
    static constexpr const char* languageMessage =
        "本机模型不支持这段内容的语言。可以在设置 → AI 整理里填写云端模型密钥后重试。";

    // There is no local model on this system: always throws Unavailable(unavailableMessage).
    static OnDeviceRecordingModel make();
    // A model over `llm` when it is available, else Unavailable(unavailableMessage).
    static OnDeviceRecordingModel make(std::shared_ptr<const OnDeviceLLM> llm);

    std::size_t polishChunk() const override { return 800; }
    std::size_t summaryChunk() const override { return 1500; }
    std::string polish(const std::string& text) const override;
    RecordingSummary summarize(const std::string& text) const override;
    RecordingSummary merge(const std::string& text) const override;

private:
    explicit OnDeviceRecordingModel(std::shared_ptr<const OnDeviceLLM> llm) : llm_(std::move(llm)) {}

    std::shared_ptr<const OnDeviceLLM> llm_;
};

} // namespace quillet
