/*
 * Changes environment variables for one scope: each change first saves the old value, and the
 * destructor puts the saved ones back.
 */
#include "envguard.h"

#include <cstdlib>

namespace velmo::testing {

void EnvGuard::remember(const std::string& name) {
    // A second save would record the test's own value.
    for (auto& s : saved_)
        if (s.first == name)
            return;
    const char* v = std::getenv(name.c_str());
    // nullopt marks a variable that was unset, as opposed to empty.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

EnvGuard::~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

} // namespace velmo::testing
