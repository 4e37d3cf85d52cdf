// Sets (or, with nullptr, removes) one environment variable for a scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied because the setenv that follows may invalidate the pointer from getenv. An unset
        // variable leaves old_ empty, so the destructor removes it again.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }
    // Kept as a pointer, so the caller's string must outlive this object.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vorn::test
