// A HID platform made of simulated controllers, one per row of the supported-device table, so
// the device link and everything above it run and are tested without hardware.
//
// Paths are "sim:row1", "sim:row2" and "sim:row3". All three controllers start unplugged; a test
// or the simulator's user plugs them in (Plug, or Controller(row).Plug()) and sets their models
// and faults through Controller(row).
//
// Ownership: the platform owns its controllers and its watch hub; handles, channels and watches
// it hands out keep what they need alive, so they may outlive it. Threads: any method, of the
// platform or of a controller, may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "sim/sim_controller.h"
#include "sim/sim_watch.h"

inline constexpr int SIM_ROW_COUNT = 3;

class CSimHidPlatform : public IHidPlatform {
public:
    CSimHidPlatform();
    CSimHidPlatform(const CSimHidPlatform&) = delete;
    CSimHidPlatform& operator=(const CSimHidPlatform&) = delete;

    // The controller of table row 1, 2 or 3; throws std::out_of_range for any other row. The
    // reference is valid as long as the platform.
    CSimController& Controller(int row);
    const CSimController& Controller(int row) const;
    void Plug(int row) { Controller(row).Plug(); }
    void Unplug(int row) { Controller(row).Unplug(); }
    // Summed over the three controllers.
    SimOpenCounts OpenCounts() const;

    static std::string PathOfRow(int row);

    // Plugged controllers only, in row order, with their rows' IDs (sim_controller_ids.h).
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    // NotFound for a path that names no controller, and for an unplugged one.
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

private:
    static size_t IndexOfRow(int row);
    CSimController* ControllerAt(const std::string& path, HidError* error);

    std::shared_ptr<CSimWatchHub> m_Hub;
    std::array<std::shared_ptr<CSimController>, SIM_ROW_COUNT> m_Controllers;
};
