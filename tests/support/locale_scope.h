// Sets the four locale variables that decide the interface language for one scope and
// restores them afterwards; nullptr unsets a variable.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/env_var.h"

// The variables choose the language wherever the tests put LocaleVariablesNameChinesePrc as the
// language source (tests/support/english_locale.cpp), Windows included.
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
            SetEnvVar(name.c_str(), value ? value->c_str() : nullptr);
        }
    }

private:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_Saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        SetEnvVar(name, value);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};
