// Sets the four locale variables that decide the interface language for one scope and
// restores them afterwards; nullptr unsets a variable.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LocaleScope {
public:
    LocaleScope(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
        Set("LANGUAGE", language);
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }
    ~LocaleScope() {
        for (auto& [name, value] : m_Saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_Saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};
