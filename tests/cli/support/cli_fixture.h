// A fresh temporary folder per test, images written into it, and tolvex-cli run as a process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/image_writer.h"
#include "support/child_process.h"

class CliTest : public testing::Test {
public:
    // A bound for a whole run, generous for the sanitizer builds; a run that reaches it is killed
    // and the test fails.
    static constexpr int kBoundMs = 60000;
    static const std::string kCli;

protected:
    CliTest();
    ~CliTest() override;

    std::string Path(const std::string& name) const { return m_Folder + "/" + name; }
    // Writes the image and returns its path.
    std::string WriteImage(const std::string& name, const std::vector<ImageSectionSource>& sections);
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> ReadFile(const std::string& path) const;
    // A FIFO nobody writes to; returns its path.
    std::string MakeFifo(const std::string& name) const;
    // The lines of a text file, without their line breaks.
    std::vector<std::string> ReadLines(const std::string& path) const;
    // The events of the transcript at `path` in the first form (header, controller lines and
    // times taken out), as a reader of either form takes them. Fails the test unless the file is
    // a whole transcript of the form this program writes, its times never going back.
    std::vector<std::string> ReadTranscript(const std::string& path) const;
    // The same of a transcript a child is still writing, without the checks: what it holds so
    // far, nothing while not even its header is there.
    std::vector<std::string> TranscriptSoFar(const std::string& path) const;
    // Waits, within the bound, until the transcript has an event (as TranscriptSoFar gives it)
    // that `wanted` takes: what a child has done, when its standard output says nothing yet.
    // False at the bound.
    bool WaitForEvent(const std::string& path,
                      const std::function<bool(const std::string&)>& wanted) const;

    ChildResult Run(const std::vector<std::string>& args) const;

private:
    std::string m_Folder;
};

// A payload of `count` bytes that does not repeat with the 32- or 46-byte pieces of the protocols.
std::vector<uint8_t> PayloadBytes(size_t count, uint8_t seed = 1);

// A section as the tests' images use it: area 1, the given version and length.
ImageSectionSource TestSection(uint32_t version, size_t length, uint32_t address = 0x1000,
                               uint16_t area = 1);

// The bytes of an image of these sections, with `trailer` after the last one.
std::vector<uint8_t> ImageBytes(const std::vector<ImageSectionSource>& sections,
                                const std::vector<uint8_t>& trailer = {});
// The section with a header that claims `length` payload bytes, whatever its payload holds.
ImageSectionSource Claiming(ImageSectionSource section, uint32_t length);

// True when every line is one transcript event of a known kind (none cut short, none empty).
bool TranscriptWellFormed(const std::vector<std::string>& lines);
// How many lines equal `line`.
size_t CountLines(const std::vector<std::string>& lines, const std::string& line);
// True once plain progress lines (no terminal) show a position above 0: image data is going out.
bool TransferStarted(const std::string& out);
// The number of lines of a text ("a\nb\n" has two).
size_t LineCount(const std::string& text);
