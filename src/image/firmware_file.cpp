#include "image/firmware_file.h"

bool CFirmwareFile::Open(const std::string& path) {
    Close();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // fopen succeeds on a directory on some systems; a read then fails. Probe once so that a
    // directory counts as "cannot be opened", like the system's file dialog would see it.
    if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < 0 ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    m_File = file;
    m_ReadError = false;
    return true;
}

void CFirmwareFile::Close() {
    if (m_File != nullptr) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

uint32_t CFirmwareFile::Read(void* buffer, uint32_t count) {
    if (m_File == nullptr) {
        m_ReadError = true;
        return 0;
    }
    const size_t got = std::fread(buffer, 1, count, m_File);
    if (got < count && std::ferror(m_File)) {
        m_ReadError = true;
    }
    return static_cast<uint32_t>(got);
}

bool CFirmwareFile::Seek(uint64_t offset) {
    return m_File != nullptr && std::fseek(m_File, static_cast<long>(offset), SEEK_SET) == 0;
}

uint64_t CFirmwareFile::Position() const {
    if (m_File == nullptr) {
        return 0;
    }
    const long position = std::ftell(m_File);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t CFirmwareFile::Length() const {
    if (m_File == nullptr) {
        return 0;
    }
    const long here = std::ftell(m_File);
    std::fseek(m_File, 0, SEEK_END);
    const long end = std::ftell(m_File);
    std::fseek(m_File, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}
