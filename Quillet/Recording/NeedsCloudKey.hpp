// The errors an open recording's jobs end with besides those of the models: no language model
// can be used until the user gives a cloud key (the text says why), and a plain message of the
// job itself. Their what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet {

class NeedsCloudKey : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RecordingMessage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillet
