// Exit statuses 1 to 5, each with one sentence on standard error (and the reset hint behind it
// where the controller may be half updated).
#include <gtest/gtest.h>

#include <ostream>

#include "support/cli_fixture.h"

namespace {

struct ExitCase {
    const char* name;
    // "IMAGE" stands for a valid image's path, "REFUSED" for one whose section runs past the end
    // of the file, "FIFO" for a FIFO
    std::vector<std::string> args;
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
    const std::string refused = WriteImage("refused.dat", {Claiming(TestSection(105, 64), 65)});
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IMAGE") arg = image;
        if (arg == "REFUSED") arg = refused;
        if (arg == "FIFO") arg = MakeFifo("fifo.dat");
    }
    const ChildResult result = Run(args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    // Only a controller that may be half updated is told how to reset it, on a line of its own.
    const bool hinted = c.status == 4;
    EXPECT_EQ(LineCount(result.err), c.errorLines + (hinted ? 1 : 0)) << result.err;
    EXPECT_EQ(result.err.find("* If anything wrong.") != std::string::npos, hinted) << result.err;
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
    {"ListNoControllerAtPath", {"list", "--device", "/nonexistent/hidraw"}, 3, "No supported controller",
     2},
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
    // 1: an update that sent nothing; the controller holds what it held.
    {"UpdateOfARefusedImage", {"update", "REFUSED", "--device", "sim:row3", "--yes"}, 1,
     "The updater refuses the image file"},
    {"UpdateOfAnUnreadableImage", {"update", "/nonexistent/image.dat", "--device", "sim:row3"}, 1,
     "Cannot read the image file"},
    {"UpdateNotConfirmed", {"update", "IMAGE", "--device", "sim:row3"}, 1, "was cancelled"},
    {"UpdateWithoutAnswerToTheQuery", {"update", "IMAGE", "--device", "sim:row3,silent-info", "--yes"},
     1, "did not answer the information query"},
    {"UpdateOfARow2Controller", {"update", "IMAGE", "--device", "sim:row2", "--yes"}, 1,
     "cannot be updated until it is in boot mode", 2},
    {"UpdateRefusedAtItsStart", {"update", "IMAGE", "--device", "sim:row1,refuse=update-start", "--yes"},
     1, "The controller refused the update."},
    // 4: part of the image was sent and the update did not finish.
    {"UpdateRemovedMidway", {"update", "IMAGE", "--device", "sim:row3,unplug-at=block.2", "--yes"},
     4, "The controller was removed during the update."},
    {"UpdateRefusedAtTheCommit", {"update", "IMAGE", "--device", "sim:row3,refuse=commit", "--yes"},
     4, "The controller refused the update."},
    {"FramedUpdateFailedMidway", {"update", "IMAGE", "--device", "sim:row1,error-at=2", "--yes"}, 4,
     "The controller refused the update."},
};

// The lambda names each test after its row, as in
// Cli/CliExitStatusTest.OneSentenceOnStandardError/UnknownOption. Without it the suffix would be
// the row's index, which shifts when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Cli, CliExitStatusTest, testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
