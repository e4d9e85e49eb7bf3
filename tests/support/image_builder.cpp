/*
 * Builds firmware images in memory, each section as a little-endian header followed by its
 * payload, and can store the result in a temporary file. Section contents come from a repeatable
 * byte pattern, so equal arguments give equal images.
 */
#include "support/image_builder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "base/little_endian.h"

std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // The sum is taken before the modulo, so seed 250 gives 250, 0, 1, and values 251 to 255
        // never occur.
        bytes[i] = static_cast<uint8_t>((seed + i) % 251);
    }
    return bytes;
}

TestSection PatternSection(uint32_t version, size_t length, uint8_t seed) {
    return PatternSectionAt(version, 0x00004000, length, seed);
}

TestSection PatternSectionAt(uint32_t version, uint32_t address, size_t length, uint8_t seed,
                             uint16_t targetArea) {
    TestSection section;
    section.version = version;
    section.address = address;
    section.targetArea = targetArea;
    section.payload = PatternBytes(length, seed);
    return section;
}

std::vector<uint8_t> SectionHeaderBytes(const TestSection& section) {
    std::vector<uint8_t> header(28, 0);
    // Zero counts as an override; only a negative value falls back to the payload size. With 70
    // payload bytes and an override of 100, the header says 100 while 70 bytes still follow.
    const uint32_t length = section.lengthOverride >= 0
                                ? static_cast<uint32_t>(section.lengthOverride)
                                : static_cast<uint32_t>(section.payload.size());
    StoreLe32(&header[0], section.version);
    StoreLe32(&header[4], section.address);
    StoreLe32(&header[8], length);
    StoreLe16(&header[12], section.targetArea);
    // Bytes 14 to 27 stay zero.
    return header;
}

std::vector<uint8_t> ImageBytes(const std::vector<TestSection>& sections,
                                const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> bytes;
    // Sections are packed without padding: payloads of 92 and 46 bytes put the second header at
    // offset 120 and make 194 bytes before the trailer.
    for (const TestSection& section : sections) {
        const std::vector<uint8_t> header = SectionHeaderBytes(section);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), section.payload.begin(), section.payload.end());
    }
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

TempImageFile::TempImageFile(const std::vector<uint8_t>& bytes) {
    // The process ID keeps parallel test processes apart, the counter the files within one
    // process.
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path();
    m_Path = (dir / ("tolvex-test-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + ".dat"))
                 .string();
    std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + m_Path);
    }
}

TempImageFile::~TempImageFile() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove(m_Path, ignored);
}
