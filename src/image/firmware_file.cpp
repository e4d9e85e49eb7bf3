/*
 * Serves the shared image bytes through a cursor that Open and Close reset and that never passes
 * the end.
 */
#include "image/firmware_file.h"

#include <algorithm>
#include <cstring>

bool CFirmwareFile::Open(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    m_Bytes = std::move(bytes);
    m_Position = 0;
    return m_Bytes != nullptr;
}

void CFirmwareFile::Close() {
    m_Bytes.reset();
    m_Position = 0;
}

uint32_t CFirmwareFile::Read(void* buffer, uint32_t count) {
    if (!m_Bytes || m_Position >= m_Bytes->size()) {
        return 0;
    }
    // The check above keeps this subtraction positive: at cursor 28 of 40 bytes, a request for 32
    // copies 12.
    const uint64_t n = std::min<uint64_t>(count, m_Bytes->size() - m_Position);
    std::memcpy(buffer, m_Bytes->data() + m_Position, static_cast<size_t>(n));
    m_Position += n;
    return static_cast<uint32_t>(n);
}

bool CFirmwareFile::Seek(uint64_t offset) {
    if (!m_Bytes || offset > m_Bytes->size()) {
        return false;
    }
    m_Position = offset;
    return true;
}
