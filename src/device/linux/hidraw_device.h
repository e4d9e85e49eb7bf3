// An interface opened read-write only to ask for its IDs.
#pragma once

#include <memory>
#include <string>

#include "device/hid_platform.h"
#include "device/linux/unique_fd.h"

class CHidrawDevice : public IHidDeviceHandle {
public:
    // Opens `path` O_RDWR. Null on failure, with the cause in *error (see HidErrorFromOpenErrno)
    // when error is not null. Read-write rather than read-only because an interface this user
    // may not write is of no use to the updater and should be passed over by the search.
    static std::unique_ptr<CHidrawDevice> Open(const std::string& path, HidError* error);

    explicit CHidrawDevice(CUniqueFd fd) : m_Fd(std::move(fd)) {}
    CHidrawDevice(const CHidrawDevice&) = delete;
    CHidrawDevice& operator=(const CHidrawDevice&) = delete;

    // HIDIOCGRAWINFO. False when the node is not a hidraw interface or the interface left;
    // the IDs are then left unchanged.
    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override;

private:
    CUniqueFd m_Fd;
};
