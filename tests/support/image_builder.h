// Builds firmware image files for tests: sections of a header and a payload, written to a
// temporary file that is removed with the builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestSection {
    uint32_t version = 0;
    uint32_t address = 0;
    uint16_t targetArea = 1;
    std::vector<uint8_t> payload;
    // When set, the header claims this length instead of the payload's size.
    int64_t lengthOverride = -1;
};

// Payload bytes 0, 1, 2, ... (mod 251, so that chunk boundaries never line up with the pattern)
// starting at `seed`.
std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed = 0);

// A section of `length` pattern bytes at the address the window and protocol tests write to.
TestSection PatternSection(uint32_t version, size_t length, uint8_t seed = 5);
// The same at `address`, for `targetArea`.
TestSection PatternSectionAt(uint32_t version, uint32_t address, size_t length, uint8_t seed,
                             uint16_t targetArea = 1);

// The header of one section, 28 bytes.
std::vector<uint8_t> SectionHeaderBytes(const TestSection& section);
std::vector<uint8_t> ImageBytes(const std::vector<TestSection>& sections,
                                const std::vector<uint8_t>& trailer = {});

class TempImageFile {
public:
    explicit TempImageFile(const std::vector<uint8_t>& bytes);
    ~TempImageFile();
    TempImageFile(const TempImageFile&) = delete;
    TempImageFile& operator=(const TempImageFile&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
