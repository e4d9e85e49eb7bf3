// Files that a careless or hostile command line names: pipes, devices, links, the image itself
// as an output, a full disk, a file of millions of sections. Each ends with one documented
// outcome, sends nothing it should not, and never changes the image.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "support/cli_fixture.h"

namespace {

struct HostileCase {
    const char* name;
    // Placeholders: IMAGE a valid image; LINK a symbolic link to it; FIFO a FIFO nobody writes
    // to; PIPE the reading end of a pipe, as `<(cat image)` passes it; DIR the test's folder;
    // OUT and TRACE files in the test's folder; TRAP a symbolic link to a file that must not
    // appear.
    std::vector<std::string> args;
    int status;
    const char* errorPart;  // part of standard error; "" when it must be empty
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class CliHostileInputTest : public CliTest, public testing::WithParamInterface<HostileCase> {
protected:
    ~CliHostileInputTest() override {
        if (m_Pipe[0] >= 0)
            close(m_Pipe[0]);
        if (m_Pipe[1] >= 0)
            close(m_Pipe[1]);
    }

    // A pipe the child inherits at the same number; its path is what a shell's `<(...)` gives.
    std::string PipePath() {
        if (m_Pipe[0] < 0 && pipe(m_Pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        return "/dev/fd/" + std::to_string(m_Pipe[0]);
    }

    int m_Pipe[2] = {-1, -1};
};

TEST_P(CliHostileInputTest, EndsAsDocumentedAndLeavesTheImageAlone) {
    const HostileCase& c = GetParam();
    const std::string image = WriteImage("image.dat", {TestSection(105, 300)});
    const std::vector<uint8_t> imageBytes = ReadFile(image);
    std::filesystem::create_symlink(image, Path("link.dat"));
    std::filesystem::create_symlink(Path("never.txt"), Path("trap.txt"));
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "IMAGE")
            arg = image;
        if (arg == "LINK")
            arg = Path("link.dat");
        if (arg == "FIFO")
            arg = MakeFifo("fifo.dat");
        if (arg == "PIPE")
            arg = PipePath();
        if (arg == "DIR")
            arg = Path("");
        if (arg == "OUT")
            arg = Path("out.dat");
        if (arg == "TRACE")
            arg = Path("trace.txt");
        if (arg == "TRAP")
            arg = Path("trap.txt");
        if (arg.starts_with("payload=FIFO"))
            arg.replace(8, 4, MakeFifo("payload.bin"));
        if (arg.starts_with("payload=IMAGE"))
            arg.replace(8, 5, image);
    }
    const ChildResult result = Run(args);

    ASSERT_TRUE(result.exited) << "killed or hung; stderr: " << result.err;
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    if (*c.errorPart == '\0') {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(LineCount(result.err), 1u) << result.err;
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadFile(image), imageBytes) << "the image was changed";
    EXPECT_FALSE(std::filesystem::exists(Path("never.txt"))) << "a link was written through";
    // Most cases refuse before the transcript is made, or write it elsewhere.
    for (const std::string& line : TranscriptSoFar(Path("trace.txt"))) {
        EXPECT_FALSE(c.status != 0 && line.starts_with("W\t")) << "sent before failing: " << line;
    }
}

const HostileCase kHostileCases[] = {
    // Inputs that are not regular files are refused before anything is sent, and without a
    // read that could wait for ever.
    {"UpdateFromAPipe",
     {"update", "PIPE", "--device", "sim:row3", "--yes", "--trace", "TRACE"},
     1,
     "it is not a regular file"},
    {"InspectAFifo", {"inspect", "FIFO"}, 1, "it is not a regular file"},
    {"InspectADirectory", {"inspect", "DIR"}, 1, "it is not a regular file"},
    {"PackAFifoPayload",
     {"pack", "-o", "TRACE", "--section", "payload=FIFO,version=1"},
     1,
     "Cannot read the payload file"},
    {"PackAnEndlessDevicePayload",
     {"pack", "-o", "TRACE", "--section", "payload=/dev/zero,version=1"},
     1,
     "'/dev/zero': it is not a regular file"},
    // The transcript and the log never write over what the command reads.
    {"TraceOverTheImage",
     {"update", "IMAGE", "--device", "sim:row3", "--yes", "--trace", "IMAGE"},
     1,
     "which this command reads"},
    {"TraceOverTheImageThroughALink",
     {"update", "LINK", "--device", "sim:row1", "--yes", "--trace", "IMAGE"},
     1,
     "which this command reads"},
    {"LogOverTheInspectedImage", {"inspect", "IMAGE", "--log", "IMAGE"}, 1, "Cannot write the log"},
    {"TraceOverAPayload",
     {"pack", "-o", "OUT", "--section", "payload=IMAGE,version=1", "--trace", "IMAGE"},
     1,
     "which this command reads"},
    {"TraceAtASymbolicLink", {"inspect", "IMAGE", "--trace", "TRAP"}, 1, "it is a symbolic link"},
    {"LogAtASymbolicLink", {"inspect", "IMAGE", "--log", "LINK"}, 1, "it is a symbolic link"},
    {"TraceIntoAFifo",
     {"inspect", "IMAGE", "--trace", "FIFO"},
     1,
     "neither a regular file nor a character device"},
    // A full disk: the update is carried out, and the cut-off transcript or log is reported.
    {"TraceOnAFullDisk",
     {"update", "IMAGE", "--device", "sim:row3", "--yes", "--trace", "/dev/full"},
     1,
     "The transcript '/dev/full' could not be written completely: No space left on device."},
    {"LogOnAFullDisk",
     {"info", "--device", "sim:row1", "--log", "/dev/full"},
     1,
     "The log '/dev/full' could not be written completely: No space left on device."},
    // A character device that takes everything is a fine place for a transcript.
    {"TraceIntoDevNull", {"inspect", "IMAGE", "--trace", "/dev/null"}, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliHostileInputTest, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CliInspectBoundTest : public CliTest {};

// Runs of alike sections take one line, and the listing stops after a hundred runs: the output
// of any file stays a screen or two, and its JSON stays as short.
TEST_F(CliInspectBoundTest, ListingStaysShortForAnyFile) {
    std::vector<ImageSectionSource> alternating;
    for (int i = 0; i < 1000; ++i) {
        alternating.push_back(TestSection(i % 2 == 0 ? 105 : 106, 0));
    }
    struct Bound {
        std::string path;
        size_t lines;
        const char* part;
    };
    const Bound bounds[] = {
        {WriteFile("zeros.dat", std::vector<uint8_t>(1 << 20, 0)), 5,
         "Sections 1 to 37449 (37449 alike) at offsets 0 to 1048544, every 28 bytes: version 0.00"},
        {WriteImage("alternating.dat", alternating), 100 + 5,
         "900 more sections follow, not listed."},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.path);
        // Every section of either file is empty, so no row would take it: exit status 1, and
        // the listing is still printed in full.
        const ChildResult text = Run({"inspect", bound.path});
        ASSERT_TRUE(text.exited);
        EXPECT_EQ(text.exitCode, 1) << text.err;
        EXPECT_EQ(LineCount(text.out), bound.lines) << text.out;
        EXPECT_NE(text.out.find(bound.part), std::string::npos) << text.out;
        const ChildResult json = Run({"inspect", "--json", bound.path});
        EXPECT_EQ(json.exitCode, 1) << json.err;
        EXPECT_LT(json.out.size(), 100u * 1024) << "the JSON lists every section";
    }
}

}  // namespace
