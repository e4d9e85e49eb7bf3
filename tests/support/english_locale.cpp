// The dialog tests compare English texts; run them under an English interface language whatever
// the developer's own locale is. Tests of the language choice set their own variables.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class EnglishLocale : public testing::Environment {
public:
    void SetUp() override {
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C.UTF-8", 1);
    }
};

const testing::Environment* const kEnglishLocale =
    testing::AddGlobalTestEnvironment(new EnglishLocale);

}  // namespace
