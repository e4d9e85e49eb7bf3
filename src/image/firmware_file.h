// The chosen image as the transfer reads it: a cursor over the bytes loaded when the image was
// chosen (image_load.h). "Open" while an update sends from it, closed at every end of one; the
// file on disk was closed long before.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CFirmwareFile {
public:
    CFirmwareFile() = default;
    CFirmwareFile(const CFirmwareFile&) = delete;
    CFirmwareFile& operator=(const CFirmwareFile&) = delete;

    // Shares the loaded bytes and puts the cursor at 0; false for null bytes.
    bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes);
    void Close();
    bool IsOpen() const { return m_Bytes != nullptr; }

    // Copies up to `count` bytes from the cursor on; fewer at the end, 0 when closed.
    uint32_t Read(void* buffer, uint32_t count);
    // False, and the cursor unchanged, beyond the end or when closed.
    bool Seek(uint64_t offset);
    uint64_t Position() const { return m_Position; }
    uint64_t Length() const { return m_Bytes ? m_Bytes->size() : 0; }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
    uint64_t m_Position = 0;
};
