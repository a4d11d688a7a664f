// The process-wide way back to the main window: set each time the main window's content is
// shown, unset before that. Callers (the graph window, the recorder) do nothing while unset.
// Main thread only.
#pragma once

#include <functional>

namespace quillet {

class MainWindow {
public:
    static std::function<void()>& open() {
        static std::function<void()> action;
        return action;
    }
};

} // namespace quillet
