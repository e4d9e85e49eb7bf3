// The dialog tests compare English texts; run them under an English interface language whatever
// the developer's own locale is. Tests of the language choice set their own variables.
#include <gtest/gtest.h>

#include "support/env_var.h"

namespace {

class EnglishLocale : public testing::Environment {
public:
    void SetUp() override {
        SetEnvVar("LANGUAGE", nullptr);
        SetEnvVar("LC_ALL", nullptr);
        SetEnvVar("LC_MESSAGES", nullptr);
        SetEnvVar("LANG", "C.UTF-8");
    }
};

const testing::Environment* const kEnglishLocale =
    testing::AddGlobalTestEnvironment(new EnglishLocale);

}  // namespace
