// The errors of the recording engine, each with the sentence the user reads. Linux asks for no
// record permission, so `microphoneDenied` exists for the recorder's sake but is never raised
// by the audio side.
#pragma once

#include <exception>

namespace quillet {

class RecorderError : public std::exception {
public:
    enum class Kind { microphoneDenied, noMicrophone, unsupportedLanguage, noAudio };

    static RecorderError microphoneDenied() { return RecorderError(Kind::microphoneDenied); }
    static RecorderError noMicrophone() { return RecorderError(Kind::noMicrophone); }
    static RecorderError unsupportedLanguage() { return RecorderError(Kind::unsupportedLanguage); }
    static RecorderError noAudio() { return RecorderError(Kind::noAudio); }

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override {
        switch (kind_) {
        case Kind::microphoneDenied:
            return "Quillet 没有麦克风权限。请在系统设置 → 隐私与安全性 → 麦克风里打开 Quillet。";
        case Kind::noMicrophone:
            return "没有找到可用的麦克风。";
        case Kind::unsupportedLanguage:
            return "这台电脑的本机转写不支持当前语言。";
        case Kind::noAudio:
            return "音频文件读不出来。";
        }
        return "";
    }

private:
    explicit RecorderError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace quillet
