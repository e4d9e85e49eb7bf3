// The flash of a simulated block-protocol controller: one area of `size` bytes, kept in pages
// that exist only once some of their bytes were erased or written, so the memory a simulated
// update takes follows what the update touched, not the area's size.
//
// It behaves as NOR flash does: Erase sets bytes to 0xFF and makes them programmable again;
// Program stores bytes only where none of them was programmed since its erase. Rewrite is the
// controller's own write of its identity words, which it erases and programs itself, so it
// ignores the programmed state.
//
// Not locked: the model that owns it calls it under its own lock.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

class CSimFlashArea {
public:
    static constexpr uint32_t kPageSize = 4096;

    explicit CSimFlashArea(uint32_t size) : m_Size(size) {}

    uint32_t Size() const { return m_Size; }  // bytes; offsets run from 0 to Size() - 1
    // True when [offset, offset + count) lies inside the area (count 0: offset <= Size()).
    bool Contains(uint32_t offset, uint64_t count) const {
        return uint64_t{offset} + count <= m_Size;
    }

    // Erases [offset, offset + count); the range must be inside the area.
    void Erase(uint32_t offset, uint32_t count);
    // Stores `bytes` at offset when every one of them is erased and not programmed since; false,
    // nothing stored, when any is programmed (or the range leaves the area).
    bool Program(uint32_t offset, std::span<const uint8_t> bytes);
    // Stores `bytes` whatever they cover; false, nothing stored, outside the area.
    bool Rewrite(uint32_t offset, std::span<const uint8_t> bytes);

    // Bytes from offset on; 0xFF for bytes never erased or written and for bytes past the end.
    std::vector<uint8_t> Read(uint32_t offset, uint32_t count) const;
    // Offset of the first byte from `offset` on that is not as in `expected` (read as Read does),
    // or nullopt when all are. Compares page by page, with no copy of the whole range.
    std::optional<uint32_t> FirstDifference(uint32_t offset,
                                            std::span<const uint8_t> expected) const;
    // Bytes programmed since their erase.
    size_t ProgrammedCount() const;

private:
    struct Page {
        std::array<uint8_t, kPageSize> bytes;
        std::bitset<kPageSize> programmed;
        Page() { bytes.fill(0xFF); }
    };

    Page& PageAt(uint32_t index) { return m_Pages[index]; }

    uint32_t m_Size;
    std::map<uint32_t, Page> m_Pages;  // by page index (offset / kPageSize)
};
