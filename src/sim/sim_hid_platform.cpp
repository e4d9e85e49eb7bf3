/*
 * Routes platform calls to a fixed set of controllers built once in the constructor. Callers
 * holding a row number reach a controller by array index, and a bad row throws; callers holding a
 * path go through a string search, and a miss comes back as a null result plus an error code.
 * Watches skip that search and open on the hub, where the events of all controllers meet.
 */
#include "sim/sim_hid_platform.h"

#include <stdexcept>

CSimHidPlatform::CSimHidPlatform() : m_Hub(std::make_shared<CSimWatchHub>()) {
    // Fills every slot of the array, which is why the other methods dereference the pointers
    // without a null check.
    for (int row = 1; row <= SIM_ROW_COUNT; ++row) {
        // The sink shares the hub, so a controller kept alive by a channel after the platform is
        // gone still has somewhere to send its events.
        m_Controllers[IndexOfRow(row)] = CSimController::Create(
            row, PathOfRow(row), [hub = m_Hub](uint32_t event) { hub->Broadcast(event); });
    }
}

CSimController& CSimHidPlatform::Controller(int row) {
    return *m_Controllers[IndexOfRow(row)];
}

const CSimController& CSimHidPlatform::Controller(int row) const {
    return *m_Controllers[IndexOfRow(row)];
}

size_t CSimHidPlatform::IndexOfRow(int row) {
    // Tested while still signed: row 0 would otherwise become -1 and, cast to size_t, a huge
    // index.
    if (row < 1 || row > SIM_ROW_COUNT) {
        throw std::out_of_range("simulated controller row must be 1, 2 or 3");
    }
    return static_cast<size_t>(row - 1);
}

// Controllers are asked one after another, so opens or closes on other threads meanwhile can make
// the total a mix of moments.
SimOpenCounts CSimHidPlatform::OpenCounts() const {
    SimOpenCounts total;
    for (const auto& controller : m_Controllers) {
        const SimOpenCounts counts = controller->OpenCounts();
        total.deviceHandles += counts.deviceHandles;
        total.writeChannels += counts.writeChannels;
        total.readChannels += counts.readChannels;
    }
    return total;
}

std::string CSimHidPlatform::PathOfRow(int row) {
    return "sim:row" + std::to_string(row);
}

std::vector<HidInterfaceInfo> CSimHidPlatform::EnumerateInterfaces() {
    std::vector<HidInterfaceInfo> list;
    for (const auto& controller : m_Controllers) {
        if (controller->IsPlugged()) {
            list.push_back({controller->Path(), controller->Ids().vendorId,
                            controller->Ids().productId, true});
        }
    }
    return list;
}

std::unique_ptr<IHidDeviceHandle> CSimHidPlatform::OpenDevice(const std::string& path,
                                                              HidError* error) {
    CSimController* controller = ControllerAt(path, error);
    // On a null controller the error is already set by ControllerAt; the plugged state is left to
    // the controller's own open.
    return controller != nullptr ? controller->OpenDevice(error) : nullptr;
}

std::unique_ptr<IHidWriteChannel> CSimHidPlatform::OpenWriteChannel(const std::string& path,
                                                                    HidError* error) {
    CSimController* controller = ControllerAt(path, error);
    return controller != nullptr ? controller->OpenWriteChannel(error) : nullptr;
}

std::unique_ptr<IHidReadChannel> CSimHidPlatform::OpenReadChannel(const std::string& path,
                                                                  HidError* error) {
    CSimController* controller = ControllerAt(path, error);
    return controller != nullptr ? controller->OpenReadChannel(error) : nullptr;
}

std::unique_ptr<IHidWatch> CSimHidPlatform::WatchInterfaces(HidError* error) {
    return m_Hub->Open(error);
}

// Exact, case-sensitive match; the returned pointer is borrowed from m_Controllers.
CSimController* CSimHidPlatform::ControllerAt(const std::string& path, HidError* error) {
    for (const auto& controller : m_Controllers) {
        if (controller->Path() == path) {
            return controller.get();
        }
    }
    if (error != nullptr) {
        *error = HidError::NotFound;
    }
    return nullptr;
}
