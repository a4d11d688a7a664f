// What keeps the computer awake while a recording captures: a "sleep:idle" block lock of
// logind, taken over the system bus with the reason "正在录音" and held until released. Without
// a system bus or logind nothing is held, and recording goes on regardless. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace quillet {

class RecordingActivity {
public:
    // A held lock; releasing it (destroying the token) lets the computer sleep again.
    class Token {
    public:
        virtual ~Token() = default;
    };

    static constexpr const char* what = "sleep:idle";
    static constexpr const char* who = "Quillet";
    static constexpr const char* why = "正在录音";

    // Takes the lock; null when the bus or logind refuses. Tests replace the source.
    using Begin = std::function<std::unique_ptr<Token>()>;
    static Begin logind();
};

} // namespace quillet
