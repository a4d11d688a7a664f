// The error of every import and web clip. Its description is the sentence shown to the user
// unchanged; readers never throw it for content they merely approximate (that is a warning).
#pragma once

#include <exception>
#include <string>

namespace quillet {

class ImportError : public std::exception {
public:
    // Cases in this order; unsupportedLink carries a short label of the refused kind.
    enum class Code {
        unsupportedLink,
        unsupported,
        unreadable,
        encrypted,
        tooLarge,
        empty,
        offline,
        unreachable,
        notFound,
        needsLogin,
        blocked,
        noArticle,
        cancelled,
    };

    explicit ImportError(Code code);
    static ImportError unsupportedLink(std::string label);

    Code code() const noexcept { return code_; }
    const std::string& label() const noexcept { return label_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ImportError& other) const noexcept {
        return code_ == other.code_ && label_ == other.label_;
    }

private:
    ImportError(Code code, std::string label);

    Code code_;
    std::string label_;
    std::string description_;
};

} // namespace quillet
