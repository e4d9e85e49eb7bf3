#include "sim/sim_flash.h"

#include <algorithm>

void CSimFlashArea::Erase(uint32_t offset, uint32_t count) {
    for (uint64_t at = offset; at < uint64_t{offset} + count;) {
        const auto index = static_cast<uint32_t>(at / kPageSize);
        const auto inPage = static_cast<size_t>(at % kPageSize);
        const size_t n = std::min<uint64_t>(kPageSize - inPage, uint64_t{offset} + count - at);
        Page& page = PageAt(index);
        std::fill_n(page.bytes.begin() + static_cast<long>(inPage), n, uint8_t{0xFF});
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
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t{offset} + i;
        const auto page = m_Pages.find(static_cast<uint32_t>(at / kPageSize));
        // A page never erased holds whatever the factory left: programming it is refused too.
        if (page == m_Pages.end() || page->second.programmed.test(at % kPageSize)) {
            return false;
        }
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t{offset} + i;
        Page& page = PageAt(static_cast<uint32_t>(at / kPageSize));
        page.bytes[at % kPageSize] = bytes[i];
        page.programmed.set(at % kPageSize);
    }
    return true;
}

bool CSimFlashArea::Rewrite(uint32_t offset, std::span<const uint8_t> bytes) {
    if (!Contains(offset, bytes.size())) {
        return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = uint64_t{offset} + i;
        PageAt(static_cast<uint32_t>(at / kPageSize)).bytes[at % kPageSize] = bytes[i];
    }
    return true;
}

std::vector<uint8_t> CSimFlashArea::Read(uint32_t offset, uint32_t count) const {
    std::vector<uint8_t> bytes(count, 0xFF);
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
        const std::vector<uint8_t> held =
            Read(static_cast<uint32_t>(where), static_cast<uint32_t>(n));
        const auto differ =
            std::mismatch(held.begin(), held.end(), expected.begin() + static_cast<long>(at));
        if (differ.first != held.end()) {
            return static_cast<uint32_t>(where + static_cast<size_t>(differ.first - held.begin()));
        }
        at += n;
    }
    return std::nullopt;
}

size_t CSimFlashArea::ProgrammedCount() const {
    size_t count = 0;
    for (const auto& [index, page] : m_Pages) {
        count += page.programmed.count();
    }
    return count;
}
