/*
 * Gives each test a folder of its own, writes input files into it, runs the program and reads back
 * what it left there. The constructor makes the folder and the destructor removes it with its
 * contents, so a path in it is good only while the fixture lives. Transcripts go through one
 * parser in two ways: strictly for a finished file, and leniently for one a child is still
 * writing, which the polling wait relies on. The free functions build predictable image data and
 * judge text the program wrote.
 */
#include "support/cli_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "cli/transcript_format.h"
#include "cli/transcript_reader.h"

// The path is a macro that the build has to define.
const std::string CliTest::kCli = TOLVEX_CLI_PATH;

CliTest::CliTest() {
    // A TMPDIR that is set but empty counts as not set; otherwise the folder would be made in the
    // root directory.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/tolvex-cli-test-XXXXXX";
    // mkdtemp writes the final name over the six X characters in place, so it needs the writable
    // buffer, and the string holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_Folder = pattern;
}

CliTest::~CliTest() {
    std::error_code error;
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the whole test program.
    std::filesystem::remove_all(m_Folder, error);
}

std::string CliTest::WriteImage(const std::string& name,
                                const std::vector<ImageSectionSource>& sections) {
    return WriteFile(name, BuildImageBytes(sections));
}

std::string CliTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(name);
    // Writing a name a second time replaces the earlier content.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::vector<uint8_t> CliTest::ReadFile(const std::string& path) const {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> CliTest::ReadLines(const std::string& path) const {
    // A file that cannot be opened gives no lines and no error. TranscriptSoFar needs this while
    // the child has not created its transcript yet.
    std::ifstream stream(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CliTest::ReadTranscript(const std::string& path) const {
    std::string refusal;
    const std::optional<TranscriptContents> contents =
        ReadTranscriptLines(ReadLines(path), &refusal);
    if (!contents) {
        ADD_FAILURE() << path << ": " << refusal;
        // ADD_FAILURE only records the failure and goes on, so the return is what keeps the empty
        // contents from being read below.
        return {};
    }
    EXPECT_EQ(contents->form, TRANSCRIPT_FORM) << path;
    uint64_t before = 0;
    for (const std::string& line : contents->events) {
        // Equal times pass: 100, 250, 250 is fine, 100, 250, 240 fails at the third. A line
        // without a time counts as 0, so it fails after any time above 0.
        const uint64_t time = TranscriptLineTime(line).value_or(0);
        EXPECT_GE(time, before) << path << ": a time that goes back: " << line;
        before = time;
    }
    return FirstFormEvents(*contents);
}

std::vector<std::string> CliTest::TranscriptSoFar(const std::string& path) const {
    std::string refusal;
    const std::optional<TranscriptContents> contents =
        ReadTranscriptLines(ReadLines(path), &refusal);
    // A refusal is normal here, since the header may not be written yet, so its reason is dropped
    // and the caller sees no events.
    return contents ? FirstFormEvents(*contents) : std::vector<std::string>();
}

bool CliTest::WaitForEvent(const std::string& path,
                           const std::function<bool(const std::string&)>& wanted) const {
    // With 60000 ms and steps of 5 this looks at most 12000 times. Each look reads the file from
    // its start, so an event written before the call is found too.
    for (int waited = 0; waited < kBoundMs; waited += 5) {
        const std::vector<std::string> lines = TranscriptSoFar(path);
        if (std::any_of(lines.begin(), lines.end(), wanted)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ChildResult CliTest::Run(const std::vector<std::string>& args) const {
    return RunChild(kCli, args, kBoundMs);
}

std::vector<uint8_t> PayloadBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // 251 is prime, so the pattern shares no period with pieces of 32 or 46 bytes, and a piece
        // sent twice or out of place shows. With seed 105 the bytes start at 105, reach 250 at
        // index 145 and go on with 0.
        bytes[i] = static_cast<uint8_t>((i + seed) % 251);
    }
    return bytes;
}

ImageSectionSource TestSection(uint32_t version, size_t length, uint32_t address, uint16_t area) {
    ImageSectionSource section;
    section.version = version;
    section.address = address;
    section.targetArea = area;
    // The version is the seed, so sections of versions 105 and 106 differ in content as well. Only
    // its low 8 bits count: 361 gives the same bytes as 105.
    section.payload = PayloadBytes(length, static_cast<uint8_t>(version));
    return section;
}

bool TranscriptWellFormed(const std::vector<std::string>& lines) {
    static const std::set<std::string> kKinds = {"W",      "R",        "R!",      "L",
                                                 "caption", "button",  "progress", "notice",
                                                 "message", "choose",  "timer"};
    // An empty list is not well formed, since all_of alone would accept it. A line needs a known
    // kind, a tab and at least one character behind it.
    return !lines.empty() && std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        const size_t tab = line.find('\t');
        return tab != std::string::npos && kKinds.count(line.substr(0, tab)) != 0 &&
               tab + 1 < line.size();
    });
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<uint8_t> ImageBytes(const std::vector<ImageSectionSource>& sections,
                                const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> bytes = BuildImageBytes(sections);
    // The trailer is added once the image is built, so no section header takes it into account.
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

ImageSectionSource Claiming(ImageSectionSource section, uint32_t length) {
    // The payload stays as it is, so header and data disagree: a 64-byte section claiming 65 ends
    // one byte short.
    section.lengthOverride = length;
    return section;
}

bool TransferStarted(const std::string& out) {
    // Goes through every position, because the first may well be 0: with progress 0 and then
    // progress 10 the first is passed over and the second gives true.
    for (size_t at = out.find("progress "); at != std::string::npos;
         at = out.find("progress ", at + 1)) {
        if (out.compare(at, 11, "progress 0\n") != 0) return true;
    }
    return false;
}

size_t LineCount(const std::string& text) {
    // Counts line breaks, so a last line without one is not counted.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string CliTest::MakeFifo(const std::string& name) const {
    const std::string path = Path(name);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the path is
    // returned even when the call failed.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}
