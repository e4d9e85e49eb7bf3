// Setting and removing environment variables from a test, on every system the core builds for.
#pragma once

#include <cstdlib>

// Sets `name` to `value`, or removes it when value is nullptr. getenv sees the change at once.
inline void SetEnvVar(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime keeps the copy getenv reads; an empty value removes the variable there.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}
