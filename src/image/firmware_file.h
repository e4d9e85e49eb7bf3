// The chosen image file, open for reading only. The updater never writes an image.
//
// Read errors are kept apart from the end of the file, so that a transfer can tell a damaged
// medium from an image that is simply over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CFirmwareFile {
public:
    CFirmwareFile() = default;
    ~CFirmwareFile() { Close(); }
    CFirmwareFile(const CFirmwareFile&) = delete;
    CFirmwareFile& operator=(const CFirmwareFile&) = delete;

    // Opens read-only; false when it cannot be opened (missing, no permission, a directory).
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_File != nullptr; }

    // Reads up to `count` bytes; returns how many came. Fewer at the end of the file, or after a
    // read error (then HadReadError() is true).
    uint32_t Read(void* buffer, uint32_t count);
    bool Seek(uint64_t offset);
    uint64_t Position() const;
    uint64_t Length() const;
    bool HadReadError() const { return m_ReadError; }

private:
    std::FILE* m_File = nullptr;
    bool m_ReadError = false;
};
