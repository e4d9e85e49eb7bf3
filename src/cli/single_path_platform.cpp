/*
 * Wraps another HID platform and cuts its listing down to at most one interface. Opening and
 * watching pass straight through to the wrapped platform, so the restriction lies in the listing
 * alone.
 */
#include "cli/single_path_platform.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

namespace {

// The file a path finally names, or the path itself when it cannot be resolved (a node that is
// gone compares by its name).
std::string Resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(PathFromUtf8(path), error);
    return error ? path : Utf8FromPath(resolved);
}

}  // namespace

CSinglePathPlatform::CSinglePathPlatform(std::shared_ptr<IHidPlatform> inner, std::string path)
    : m_Inner(std::move(inner)), m_Path(std::move(path)) {}

std::vector<HidInterfaceInfo> CSinglePathPlatform::EnumerateInterfaces() {
    // Resolved anew on each call, so a link that has come to point elsewhere is followed at the
    // next listing.
    const std::string wanted = Resolved(m_Path);
    for (const HidInterfaceInfo& info : m_Inner->EnumerateInterfaces()) {
        // The entry goes back as the inner platform listed it: for a symlink, callers get the
        // listed path and its IDs, not m_Path.
        if (info.path == m_Path || Resolved(info.path) == wanted) {
            return {info};
        }
    }
    std::error_code error;
    // A link whose target is gone does not count as existing, and a failed query counts as absent,
    // so both give an empty listing.
    if (std::filesystem::exists(PathFromUtf8(m_Path), error)) {
        return {HidInterfaceInfo{m_Path, 0, 0, false}};
    }
    return {};
}

std::unique_ptr<IHidDeviceHandle> CSinglePathPlatform::OpenDevice(const std::string& path,
                                                                  HidError* error) {
    return m_Inner->OpenDevice(path, error);
}

std::unique_ptr<IHidWriteChannel> CSinglePathPlatform::OpenWriteChannel(const std::string& path,
                                                                        HidError* error) {
    return m_Inner->OpenWriteChannel(path, error);
}

std::unique_ptr<IHidReadChannel> CSinglePathPlatform::OpenReadChannel(const std::string& path,
                                                                      HidError* error) {
    return m_Inner->OpenReadChannel(path, error);
}

std::unique_ptr<IHidWatch> CSinglePathPlatform::WatchInterfaces(HidError* error) {
    return m_Inner->WatchInterfaces(error);
}
