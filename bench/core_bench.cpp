// tolvex-bench-core: in-process measurements of the dialog's logic over the simulated platform and
// the Linux listing, where a whole process would hide what is measured.
//
//   steps ROW IMAGE        host time of each step of an update with a controller that answers
//                          at once: from one output report to the next, less the time the
//                          controller itself took (its model runs inside the write), the
//                          protocol's pauses (skipped here: with a 0 ms controller the reply is in
//                          by then anyway) and reads that waited in vain (the framed update's
//                          settle waits for a refusal that does not come).
//   arrival ROW ROUNDS     from the controller being plugged in to EnableUpdateButton(true), with
//                          this thread serving the device notifications as the UI thread does.
//   find COUNT ROUNDS      CHid::FindDevice over a sysfs tree of COUNT hidraw interfaces of no
//                          supported controller: listings per search and time per search.
//
// Output: one "key=value" per line, times in nanoseconds, for scripts/bench.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/update_dlg.h"
#include "base/debug_log.h"
#include "bench_view.h"
#include "device/linux/hidraw_platform.h"
#include "sim/sim_device_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t Ns(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// Nearest-rank percentile of an unsorted copy; 0 for no samples.
int64_t Percentile(std::vector<int64_t> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank =
        static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// Passes everything to the wrapped platform and keeps count of what the bench needs: how often
// the interfaces were listed, how long the wrapped channels' writes took (for the simulated
// platform, the controller's own time: its model answers inside the write) and how long reads
// that brought nothing waited.
class CCountingPlatform : public IHidPlatform {
public:
    CCountingPlatform(std::shared_ptr<IHidPlatform> inner, bool watch)
        : m_Inner(std::move(inner)), m_Watch(watch) {}

    std::atomic<int64_t> m_Listings{0};
    // Not the host's: written and waited for nothing, in nanoseconds.
    std::atomic<int64_t> m_NotHostNs{0};

    std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
        ++m_Listings;
        return m_Inner->EnumerateInterfaces();
    }
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path,
                                                 HidError* error) override {
        return m_Inner->OpenDevice(path, error);
    }
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override {
        std::unique_ptr<IHidWriteChannel> channel = m_Inner->OpenWriteChannel(path, error);
        if (!channel)
            return nullptr;
        return std::make_unique<CTimedWrite>(std::move(channel), m_NotHostNs);
    }
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override {
        std::unique_ptr<IHidReadChannel> channel = m_Inner->OpenReadChannel(path, error);
        if (!channel)
            return nullptr;
        return std::make_unique<CTimedRead>(std::move(channel), m_NotHostNs);
    }
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override {
        // The listing bench has no use for udev, and a udev monitor would only add noise.
        if (!m_Watch) {
            if (error)
                *error = HidError::Unsupported;
            return nullptr;
        }
        return m_Inner->WatchInterfaces(error);
    }

private:
    class CTimedWrite : public IHidWriteChannel {
    public:
        CTimedWrite(std::unique_ptr<IHidWriteChannel> inner, std::atomic<int64_t>& total)
            : m_Inner(std::move(inner)), m_Total(total) {}
        bool WriteReport(const uint8_t* report, size_t length) override {
            const Clock::time_point start = Clock::now();
            const bool written = m_Inner->WriteReport(report, length);
            m_Total += Ns(Clock::now() - start);
            return written;
        }
        HidError TryLockExclusive() override { return m_Inner->TryLockExclusive(); }
        void UnlockExclusive() override { m_Inner->UnlockExclusive(); }

    private:
        std::unique_ptr<IHidWriteChannel> m_Inner;
        std::atomic<int64_t>& m_Total;
    };
    class CTimedRead : public IHidReadChannel {
    public:
        CTimedRead(std::unique_ptr<IHidReadChannel> inner, std::atomic<int64_t>& total)
            : m_Inner(std::move(inner)), m_Total(total) {}
        HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                                 uint32_t timeoutMs) override {
            const Clock::time_point start = Clock::now();
            const HidReadResult result =
                m_Inner->ReadReport(buffer, capacity, requestLength, timeoutMs);
            // A look without waiting is the host's own work; a wait that brought nothing is not.
            if (result.status == HidReadStatus::Timeout && timeoutMs > 0) {
                m_Total += Ns(Clock::now() - start);
            }
            return result;
        }
        bool IsGone() override { return m_Inner->IsGone(); }

    private:
        std::unique_ptr<IHidReadChannel> m_Inner;
        std::atomic<int64_t>& m_Total;
    };

    std::shared_ptr<IHidPlatform> m_Inner;
    const bool m_Watch;
};

// Stamps every output report with the time and with the time spent so far that was not the
// host's.
class CStepClock : public IHidTraceSink {
public:
    explicit CStepClock(const std::atomic<int64_t>& notHostNs) : m_NotHostNs(notHostNs) {}

    void OnOutputReport(const uint8_t*, size_t) override {
        std::lock_guard lock(m_Lock);
        m_Marks.push_back({Clock::now(), m_NotHostNs.load()});
    }
    void OnInputReport(const uint8_t*, size_t) override {}
    void OnReadFailed(uint32_t) override {}

    // Host time of each step between two output reports.
    std::vector<int64_t> HostSteps() const {
        std::lock_guard lock(m_Lock);
        std::vector<int64_t> steps;
        for (size_t i = 1; i < m_Marks.size(); ++i) {
            const int64_t wall = Ns(m_Marks[i].at - m_Marks[i - 1].at);
            steps.push_back(wall - (m_Marks[i].notHostNs - m_Marks[i - 1].notHostNs));
        }
        return steps;
    }

private:
    struct Mark {
        Clock::time_point at;
        int64_t notHostNs;
    };
    const std::atomic<int64_t>& m_NotHostNs;
    mutable std::mutex m_Lock;
    std::vector<Mark> m_Marks;
};

std::optional<SimDevice> MakeSim(const std::string& row) {
    std::string error;
    const std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup("sim:row" + row, &error);
    if (!setup) {
        std::fprintf(stderr, "tolvex-bench-core: %s\n", error.c_str());
        return std::nullopt;
    }
    return CreateSimDevice(*setup);
}

int RunSteps(const std::string& row, const std::string& image) {
    std::optional<SimDevice> sim = MakeSim(row);
    if (!sim)
        return 2;
    auto platform = std::make_shared<CCountingPlatform>(sim->platform, true);
    CBenchView view;
    view.m_ImagePath = image;
    UpdateTimings timings;
    timings.pause = [](uint32_t) {};
    CUpdateDlg dlg(platform, view, timings);
    dlg.SetWorkerEndedNotice([&] { view.Wake(); });
    dlg.OnInitDialog();
    CStepClock steps(platform->m_NotHostNs);
    dlg.Hid().SetTraceSink(&steps);
    dlg.OnBnClickedUsbUpdate();
    dlg.JoinWorker();
    dlg.Hid().SetTraceSink(nullptr);
    if (dlg.LastUpdateEnd() != UpdateEnd::Upgraded) {
        std::fprintf(stderr, "tolvex-bench-core: the update did not succeed (%s)\n",
                     UpdateEndName(dlg.LastUpdateEnd()));
        return 1;
    }
    const std::vector<int64_t> host = steps.HostSteps();
    std::printf("steps=%zu\nstep_median_ns=%lld\nstep_p99_ns=%lld\n", host.size(),
                static_cast<long long>(Percentile(host, 0.5)),
                static_cast<long long>(Percentile(host, 0.99)));
    return 0;
}

int RunArrival(const std::string& row, int rounds) {
    std::optional<SimDevice> sim = MakeSim(row);
    if (!sim)
        return 2;
    const int rowNumber = std::stoi(row);
    sim->platform->Unplug(rowNumber);
    CBenchView view;
    CUpdateDlg dlg(sim->platform, view);
    dlg.SetWorkerEndedNotice([&] { view.Wake(); });
    dlg.OnInitDialog();  // nothing present: registers for notifications
    const int fd = dlg.Hid().DeviceNotifyFd();
    // Serves notifications as the UI thread's event loop would: wait for the descriptor, deliver.
    auto serveUntil = [&](bool enabled) {
        const Clock::time_point bound = Clock::now() + std::chrono::seconds(5);
        while (view.m_ButtonEnabled.load() != enabled && Clock::now() < bound) {
            if (fd >= 0) {
                pollfd entry{fd, POLLIN, 0};
                ::poll(&entry, 1, 100);
            }
            dlg.Hid().DispatchDeviceNotifications();
        }
        return view.m_ButtonEnabled.load() == enabled;
    };
    std::vector<int64_t> samples;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point plugged = Clock::now();
        sim->platform->Plug(rowNumber);
        if (!serveUntil(true)) {
            std::fprintf(stderr,
                         "tolvex-bench-core: the button was not enabled after an arrival\n");
            return 1;
        }
        samples.push_back(Ns(view.ButtonEnabledAt() - plugged));
        // The version query that follows the arrival has its answer before the next round.
        sim->platform->Unplug(rowNumber);
        if (!serveUntil(false)) {
            std::fprintf(stderr, "tolvex-bench-core: the button stayed enabled after a removal\n");
            return 1;
        }
    }
    std::printf("rounds=%d\narrival_median_ns=%lld\narrival_p99_ns=%lld\n", rounds,
                static_cast<long long>(Percentile(samples, 0.5)),
                static_cast<long long>(Percentile(samples, 0.99)));
    return 0;
}

// A temporary sysfs and dev tree with `count` hidraw interfaces of a keyboard, as the Linux tests
// build them; removed with everything in it.
class CFakeSysfs {
public:
    explicit CFakeSysfs(int count) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvex-bench-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_Root = pattern;
        const std::filesystem::path classDir = m_Root / "sys" / "class" / "hidraw";
        std::filesystem::create_directories(classDir);
        std::filesystem::create_directories(m_Root / "dev");
        for (int i = 0; i < count; ++i) {
            const std::filesystem::path device =
                classDir / ("hidraw" + std::to_string(i)) / "device";
            std::filesystem::create_directories(device);
            std::ofstream(device / "uevent")
                << "DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C52B\nHID_NAME=Keyboard\n";
        }
    }
    ~CFakeSysfs() {
        std::error_code ec;
        if (!m_Root.empty())
            std::filesystem::remove_all(m_Root, ec);
    }
    CFakeSysfs(const CFakeSysfs&) = delete;
    CFakeSysfs& operator=(const CFakeSysfs&) = delete;

    bool Ok() const { return !m_Root.empty(); }
    std::string Sys() const { return (m_Root / "sys").string(); }
    std::string Dev() const { return (m_Root / "dev").string(); }

private:
    std::filesystem::path m_Root;
};

int RunFind(int count, int rounds) {
    CFakeSysfs tree(count);
    if (!tree.Ok()) {
        std::fprintf(stderr, "tolvex-bench-core: cannot make a temporary sysfs tree\n");
        return 1;
    }
    auto platform = std::make_shared<CCountingPlatform>(
        std::make_shared<CHidrawPlatform>(tree.Sys(), tree.Dev()), false);
    CHid hid(platform);
    hid.FindDevice();  // the first search also tries the notification registration
    std::vector<int64_t> samples;
    const int64_t listingsBefore = platform->m_Listings.load();
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        hid.FindDevice();
        samples.push_back(Ns(Clock::now() - start));
    }
    const double listings =
        static_cast<double>(platform->m_Listings.load() - listingsBefore) / std::max(rounds, 1);
    std::printf("interfaces=%d\nrounds=%d\nlistings_per_search=%g\nfind_median_ns=%lld\n", count,
                rounds, listings, static_cast<long long>(Percentile(samples, 0.5)));
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tolvex-bench-core steps ROW IMAGE\n"
                 "       tolvex-bench-core arrival ROW ROUNDS\n"
                 "       tolvex-bench-core find COUNT ROUNDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // As tolvex-cli without --log: the log lines are formatted but shown nowhere.
    SetDebugLogSink([](std::string_view) {});
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "steps")
        return RunSteps(args[1], args[2]);
    if (args.size() == 3 && args[0] == "arrival")
        return RunArrival(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "find")
        return RunFind(std::stoi(args[1]), std::stoi(args[2]));
    return Usage();
}
