// Exit statuses 1, 2 and 3, each with one sentence on standard error.
#include <gtest/gtest.h>

#include <ostream>

#include "support/cli_fixture.h"

namespace {

struct ExitCase {
    const char* name;
    std::vector<std::string> args;  // "IMAGE" stands for a valid image's path
    int status;
    const char* errorPart;  // part of the one sentence on standard error
    // Lines on standard error: the sentence, and after "no controller" what to try.
    size_t errorLines = 1;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class CliExitStatusTest : public CliTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitStatusTest, OneSentenceOnStandardError) {
    const ExitCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 64)});
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IMAGE") arg = image;
        if (arg == "FIFO") arg = MakeFifo("fifo.dat");
    }
    const ChildResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    EXPECT_EQ(LineCount(result.err), c.errorLines) << result.err;
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
}

const ExitCase kExitCases[] = {
    // 2: the command line is wrong; nothing is looked for.
    {"UnknownSimSetting", {"info", "--device", "sim:row3,bogus=1"}, 2, "Unknown setting 'bogus'"},
    {"SimSettingOfAnotherRow", {"info", "--device", "sim:row1,revision=5"}, 2, "'revision'"},
    {"UnknownSimRow", {"list", "--device", "sim:row4"}, 2, "row4"},
    {"MalformedSimNumber", {"update", "IMAGE", "--device", "sim:row1,latency=ten"}, 2, "'latency'"},
    {"UnknownOption", {"info", "--bogus"}, 2, "--bogus"},
    {"NoCommand", {}, 2, "No command given"},
    {"UpdateWithoutFile", {"update", "--device", "sim:row1"}, 2, "FILE"},
    {"UnknownPackKey", {"pack", "-o", "out.dat", "--section", "payload=IMAGE,version=1,colour=2"}, 2,
     "'colour'"},
    {"InspectRowOutOfRange", {"inspect", "IMAGE", "--row", "4"}, 2, "--row"},
    {"InspectRowAgainstTheDevice", {"inspect", "IMAGE", "--row", "1", "--device", "sim:row3"}, 2,
     "name different rows"},
    {"InspectUnknownSimSetting", {"inspect", "IMAGE", "--device", "sim:row3,bogus=1"}, 2,
     "Unknown setting 'bogus'"},
    // 3: nothing to talk to. A path that cannot exist keeps this independent of the machine.
    {"InfoNoControllerAtPath", {"info", "--device", "/nonexistent/hidraw"}, 3, "/nonexistent/hidraw", 4},
    {"UpdateNoControllerAtPath", {"update", "IMAGE", "--device", "/nonexistent/hidraw"}, 3,
     "No supported controller", 4},
    {"ListNoControllerAtPath", {"list", "--device", "/nonexistent/hidraw"}, 3, "No supported controller"},
    // 1: the query got no answer.
    {"SilentFramedController", {"info", "--device", "sim:row1,silent"}, 1, "did not answer the version"},
    {"SilentBlockController", {"info", "--device", "sim:row3,silent-info"}, 1,
     "did not answer the information"},
    {"ControllerRemovedDuringTheQuery", {"info", "--device", "sim:row3,unplug-at=info"}, 1,
     "was removed during the information query"},
    {"StalledBlockController", {"info", "--device", "sim:row3,stall-from=info,stall-write-ms=200"}, 1,
     "stopped taking reports during the information query"},
    {"StalledFramedController", {"info", "--device", "sim:row1,stall-from=version,stall-write-ms=200"}, 1,
     "stopped taking reports during the version query"},
    {"FifoAsTheImage", {"update", "FIFO", "--device", "sim:row3", "--yes"}, 1,
     "it is not a regular file"},
    {"UnreadableInspect", {"inspect", "/nonexistent/image.dat"}, 1, "Cannot read the image file"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliExitStatusTest, testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
