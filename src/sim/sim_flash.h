// The flash of a simulated block-protocol controller: one area of `size` bytes, kept so that the
// memory a simulated update takes follows what the update wrote, not the area's size nor the
// size of the ranges it erased. A page of bytes exists only once some of its bytes were written
// or only part of it was erased; pages erased whole and not written since are kept as runs of
// page numbers, without their bytes, so erasing the whole 2 GiB of an area costs a few words.
//
// It behaves as NOR flash does: Erase sets bytes to 0xFF and makes them programmable again;
// Program stores bytes only where none of them was programmed since its erase. Bytes never
// erased hold whatever the factory left and take no programming either.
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
    // nothing stored, when any is programmed or was never erased (or the range leaves the area).
    bool Program(uint32_t offset, std::span<const uint8_t> bytes);

    // Bytes from offset on; 0xFF for bytes never erased or written and for bytes past the end.
    std::vector<uint8_t> Read(uint32_t offset, uint32_t count) const;
    // Offset of the first byte from `offset` on that is not as in `expected` (read as Read does),
    // or nullopt when all are. Compares page by page, with no copy of the whole range.
    std::optional<uint32_t> FirstDifference(uint32_t offset,
                                            std::span<const uint8_t> expected) const;
    // Bytes programmed since their erase.
    size_t ProgrammedCount() const;
    // Pages held with their bytes: what the area costs in memory, about kPageSize bytes each.
    size_t PagesHeld() const { return m_Pages.size(); }

private:
    struct Page {
        std::array<uint8_t, kPageSize> bytes;
        // Every byte of a page held counts as erased unless programmed: a page first touched by
        // an erase of part of it takes programming in the rest of it as well.
        std::bitset<kPageSize> programmed;
        Page() { bytes.fill(0xFF); }
    };

    // The page of that index with its bytes, made erased when it was not held.
    Page& HoldPage(uint32_t index);
    // Whether the page of that index takes programming in its bytes not programmed yet.
    bool IsErased(uint32_t index) const;
    // Marks pages [first, end) erased whole, dropping the bytes held for them.
    void EraseWholePages(uint32_t first, uint32_t end);

    uint32_t m_Size;
    std::map<uint32_t, Page> m_Pages;  // by page index (offset / kPageSize)
    // Runs of pages erased whole and not held: first page index -> one past the last. The runs
    // do not overlap, touch no held page and are merged when they meet.
    std::map<uint32_t, uint32_t> m_ErasedRuns;
};
