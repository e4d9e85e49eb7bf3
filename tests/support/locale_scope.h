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

// On Windows the interface language is the user's setting (GetUserDefaultUILanguage), fixed for
// the life of the process, and these variables do not count: a test that chooses the language
// through them is skipped there. The Windows window's tests cover the choice by running their
// program once under each language.
#ifdef _WIN32
#define SKIP_UNLESS_LOCALE_VARIABLES_CHOOSE_LANGUAGE() \
    GTEST_SKIP() << "the interface language is the user's setting here, not the locale variables"
#else
#define SKIP_UNLESS_LOCALE_VARIABLES_CHOOSE_LANGUAGE() static_cast<void>(0)
#endif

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
