// The dialog tests compare English texts; run them under an English interface language whatever
// the developer's own locale is. Tests of the language choice set their own variables, which
// decide on every system here: Windows' own choice (the user's UI language) cannot be switched by
// a running program, and tests/windows/interface-language checks it on tolvex-cli.exe instead.
#include <gtest/gtest.h>

#include "text/texts.h"
#include "support/env_var.h"

namespace {

class EnglishLocale : public testing::Environment {
public:
    void SetUp() override {
        SetEnvVar("LANGUAGE", nullptr);
        SetEnvVar("LC_ALL", nullptr);
        SetEnvVar("LC_MESSAGES", nullptr);
        SetEnvVar("LANG", "C.UTF-8");
        SetInterfaceLanguageSource(LocaleVariablesNameChinesePrc);
    }
};

const testing::Environment* const kEnglishLocale =
    testing::AddGlobalTestEnvironment(new EnglishLocale);

}  // namespace
