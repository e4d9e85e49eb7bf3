// Report bytes for the tests of a platform's channels, and a buffer that shows where a read wrote.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

using Bytes = std::vector<uint8_t>;

// `count` bytes counting up from `first`, so that a shifted or cut report does not compare equal.
inline Bytes Pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// A read's destination, filled with a byte no test report holds, with room behind any capacity a
// test passes, so that a byte written past the stored length is seen.
struct ReadBuffer {
    static constexpr uint8_t kUntouched = 0xEE;
    static constexpr size_t kSize = 160;

    uint8_t bytes[kSize];
    ReadBuffer() { std::fill(std::begin(bytes), std::end(bytes), kUntouched); }
    Bytes Stored(size_t length) const { return Bytes(bytes, bytes + length); }
    bool UntouchedFrom(size_t offset) const {
        return std::all_of(bytes + offset, std::end(bytes),
                           [](uint8_t b) { return b == kUntouched; });
    }
};
