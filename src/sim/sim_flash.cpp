/*
 * Models flash memory with two maps: pages held with their bytes, and runs of erased pages known
 * only by number. A page in neither map was never erased and takes no programming. Erase and
 * Program move a page from a run to the held pages through HoldPage, and EraseWholePages moves
 * pages back, so no page is ever in both. Read and FirstDifference change nothing and need only
 * the held pages, since everything else reads as 0xFF.
 */
#include "sim/sim_flash.h"

#include <algorithm>
#include <iterator>

void CSimFlashArea::Erase(uint32_t offset, uint32_t count) {
    // Summed in 64 bits, so a range ending at the top of the 32-bit space does not wrap.
    const uint64_t end = uint64_t{offset} + count;
    uint64_t at = offset;
    while (at < end) {
        const auto index = static_cast<uint32_t>(at / kPageSize);
        const auto inPage = static_cast<size_t>(at % kPageSize);
        // Erase(4000, 9000) ends at 13000: 96 bytes of page 0 are cleared, pages 1 and 2 are
        // marked whole, and the last 712 bytes fall in page 3.
        if (inPage == 0 && end - at >= kPageSize) {
            // Whole pages are only marked: no bytes are held for an erased page.
            const auto wholeEnd = static_cast<uint32_t>(end / kPageSize);
            EraseWholePages(index, wholeEnd);
            at = uint64_t{wholeEnd} * kPageSize;
            continue;
        }
        const size_t n = std::min<uint64_t>(kPageSize - inPage, end - at);
        Page& page = HoldPage(index);
        std::fill_n(page.bytes.begin() + static_cast<long>(inPage), n, uint8_t{0xFF});
        // Only the bits in the range are reset; programmed bytes elsewhere in the page keep their
        // value and still refuse programming.
        for (size_t i = 0; i < n; ++i) {
            page.programmed.reset(inPage + i);
        }
        at += n;
    }
}

bool CSimFlashArea::Program(uint32_t offset, std::span<const uint8_t> bytes) {
    if (!Contains(offset, bytes.size())) {
        return false;
    }
    // Every byte is checked before the first is stored, so a refusal halfway leaves the area
    // unchanged.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t{offset} + i;
        const auto index = static_cast<uint32_t>(at / kPageSize);
        const auto page = m_Pages.find(index);
        // A held page answers from its own bits, because IsErased knows only the runs and would
        // say false for it.
        const bool programmable = page != m_Pages.end()
                                      ? !page->second.programmed.test(at % kPageSize)
                                      : IsErased(index);
        if (!programmable) {
            return false;
        }
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t{offset} + i;
        Page& page = HoldPage(static_cast<uint32_t>(at / kPageSize));
        page.bytes[at % kPageSize] = bytes[i];
        page.programmed.set(at % kPageSize);
    }
    return true;
}

CSimFlashArea::Page& CSimFlashArea::HoldPage(uint32_t index) {
    if (const auto held = m_Pages.find(index); held != m_Pages.end()) {
        return held->second;
    }
    // Taken out of its run, which splits around it.
    auto run = m_ErasedRuns.upper_bound(index);
    // upper_bound finds the first run starting after index, so only the run before it can contain
    // the page. Taking page 5 out of [2, 10) leaves [2, 5) and [6, 10); taking page 2 leaves just
    // [3, 10).
    if (run != m_ErasedRuns.begin() && std::prev(run)->second > index) {
        --run;
        const uint32_t first = run->first;
        const uint32_t end = run->second;
        m_ErasedRuns.erase(run);
        if (first < index) {
            m_ErasedRuns.emplace(first, index);
        }
        if (index + 1 < end) {
            m_ErasedRuns.emplace(index + 1, end);
        }
    }
    // Creates the page when it is missing, filled with 0xFF and with no byte marked programmed.
    return m_Pages[index];
}

bool CSimFlashArea::IsErased(uint32_t index) const {
    const auto run = m_ErasedRuns.upper_bound(index);
    return run != m_ErasedRuns.begin() && std::prev(run)->second > index;
}

// Needs first < end, which Erase ensures by calling it only when at least one whole page remains.
void CSimFlashArea::EraseWholePages(uint32_t first, uint32_t end) {
    m_Pages.erase(m_Pages.lower_bound(first), m_Pages.lower_bound(end));
    // Every run that overlaps or touches [first, end) is merged into one.
    auto run = m_ErasedRuns.upper_bound(first);
    // The >= also catches a run that ends exactly at first. With runs [1, 3) and [5, 7), erasing
    // [3, 5) leaves the single run [1, 7).
    if (run != m_ErasedRuns.begin() && std::prev(run)->second >= first) {
        --run;
    }
    while (run != m_ErasedRuns.end() && run->first <= end) {
        first = std::min(first, run->first);
        end = std::max(end, run->second);
        run = m_ErasedRuns.erase(run);
    }
    m_ErasedRuns.emplace(first, end);
}

std::vector<uint8_t> CSimFlashArea::Read(uint32_t offset, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0xFF);
    // Clipped to the area; bytes past it keep the 0xFF they were filled with, as do those of pages
    // not held.
    const uint64_t end = std::min<uint64_t>(uint64_t{offset} + count, m_Size);
    for (uint64_t at = offset; at < end;) {
        const auto inPage = static_cast<size_t>(at % kPageSize);
        const size_t n = std::min<uint64_t>(kPageSize - inPage, end - at);
        const auto page = m_Pages.find(static_cast<uint32_t>(at / kPageSize));
        if (page != m_Pages.end()) {
            std::copy_n(page->second.bytes.begin() + static_cast<long>(inPage), n,
                        bytes.begin() + static_cast<long>(at - offset));
        }
        at += n;
    }
    return bytes;
}

std::optional<uint32_t> CSimFlashArea::FirstDifference(uint32_t offset,
                                                       std::span<const uint8_t> expected) const {
    for (size_t at = 0; at < expected.size();) {
        const uint64_t where = uint64_t{offset} + at;
        // Up to the next page boundary, so each piece comes from one page.
        const size_t n = std::min<uint64_t>(kPageSize - where % kPageSize, expected.size() - at);
        // At most one page is copied at a time. Ten bytes from offset 4090 are compared as 6 and
        // then 4.
        const std::vector<uint8_t> held =
            Read(static_cast<uint32_t>(where), static_cast<uint32_t>(n));
        const auto differ =
            std::mismatch(held.begin(), held.end(), expected.begin() + static_cast<long>(at));
        if (differ.first != held.end()) {
            // The result is an offset in the area, not an index into expected.
            return static_cast<uint32_t>(where + static_cast<size_t>(differ.first - held.begin()));
        }
        at += n;
    }
    return std::nullopt;
}

size_t CSimFlashArea::ProgrammedCount() const {
    size_t count = 0;
    // Pages in the erased runs have no programmed bytes, so counting the held ones is enough.
    for (const auto& [index, page] : m_Pages) {
        count += page.programmed.count();
    }
    return count;
}
