// When the transcript's lines reach its file. Inside a session they are held back and written
// together when the device link is about to wait, so the file has everything up to the request a
// controller does not answer; outside one every line is written as it comes.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cli/transcript.h"
#include "support/cli_fixture.h"

namespace {

class CliTranscriptTest : public CliTest {
protected:
    CTranscript& Open(const std::string& path) {
        std::string reason;
        m_Transcript = CTranscript::Create(path, {}, &reason);
        EXPECT_NE(m_Transcript, nullptr) << reason;
        return *m_Transcript;
    }
    std::vector<std::string> Written() const { return ReadLines(Path("trace.txt")); }

    std::unique_ptr<CTranscript> m_Transcript;
};

TEST_F(CliTranscriptTest, HeldLinesReachTheFileWhenAReadIsAboutToWait) {
    CTranscript& transcript = Open(Path("trace.txt"));
    transcript.HoldLines(true);
    transcript.Append("caption\tone");
    transcript.Append("button\t0");
    EXPECT_TRUE(Written().empty()) << "held until the step waits";
    transcript.OnReadWaiting();
    EXPECT_EQ(Written(), (std::vector<std::string>{"caption\tone", "button\t0"}));

    transcript.Append("button\t1");
    transcript.HoldLines(false);
    EXPECT_EQ(Written().size(), 3u) << "the end of holding writes what is held";
    transcript.Append("progress\t5");
    EXPECT_EQ(Written().back(), "progress\t5") << "not holding: written as it comes";
}

TEST_F(CliTranscriptTest, HeldLinesAreWrittenWholeOnceTheyPileUp) {
    CTranscript& transcript = Open(Path("trace.txt"));
    transcript.HoldLines(true);
    const std::string line = "L\t" + std::string(100, 'x');
    size_t appended = 0;
    while (appended * (line.size() + 1) < CTranscript::kMaxHeldBytes) {
        transcript.Append(line);
        ++appended;
    }
    const std::vector<std::string> written = Written();
    EXPECT_EQ(written.size(), appended) << "memory is bounded, not only the waits write";
    for (const std::string& got : written) {
        ASSERT_EQ(got, line) << "a line cut short";
    }
}

TEST_F(CliTranscriptTest, DestroyedTranscriptWritesWhatItHeld) {
    Open(Path("trace.txt")).HoldLines(true);
    m_Transcript->Append("notice\t1");
    m_Transcript.reset();
    EXPECT_EQ(Written(), (std::vector<std::string>{"notice\t1"}));
}

// A full disk is seen even when the lines that did not fit were still held: the report that the
// transcript is incomplete must not depend on when the last write happened.
TEST_F(CliTranscriptTest, WriteErrorOfHeldLinesIsReported) {
    CTranscript& transcript = Open("/dev/full");
    transcript.HoldLines(true);
    transcript.Append("caption\tone");
    EXPECT_EQ(transcript.WriteError(), ENOSPC);
}

}  // namespace
