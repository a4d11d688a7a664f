// Why the recording AI refuses to start: the AI organizer's monthly token budget is used up.
// Recording requests share that budget with the organizing of documents.
#pragma once

#include <exception>

namespace quillet {

class RecordingAIError : public std::exception {
public:
    enum class Kind { budgetReached };

    static RecordingAIError budgetReached() { return RecordingAIError(Kind::budgetReached); }

    Kind kind() const noexcept { return kind_; }
    // The sentence shown to the user.
    const char* what() const noexcept override {
        return "已达到本月 AI 用量上限，可以在设置 → AI 整理里调高";
    }

private:
    explicit RecordingAIError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace quillet
