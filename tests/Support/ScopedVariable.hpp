// An environment variable set (or removed) for one scope and put back as it was when the scope
// ends, however it ends: a failed assertion or an exception in between restores it too. Tests
// that point HOME, XDG_*, PATH, TMPDIR or TZ at their own fixtures leave the process as they
// found it for the tests after them in the same program.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace quillet::testing {

class ScopedVariable {
public:
    // `value` nullopt removes the variable for the scope.
    ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* saved = std::getenv(name_.c_str())) saved_ = saved;
        set(value);
    }
    ~ScopedVariable() { apply(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    // Changes the variable again within the scope; the value before the scope still comes back.
    void set(const std::optional<std::string>& value) const { apply(value); }

    // The value the variable had before the scope.
    const std::optional<std::string>& saved() const { return saved_; }

private:
    void apply(const std::optional<std::string>& value) const {
        value ? ::setenv(name_.c_str(), value->c_str(), 1) : ::unsetenv(name_.c_str());
        // The C library reads TZ once and keeps it: a new zone takes effect only when told.
        if (name_ == "TZ") ::tzset();
    }

    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace quillet::testing
