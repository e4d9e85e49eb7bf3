// tolvex-sim-kernel: a simulated controller behind a kernel HID device (UHID or a USB HID gadget),
// for running the real command-line tool over /dev/hidraw (tests/kernel runs it inside a virtual
// machine).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel_bridge.h"

namespace {

// Exit statuses: the image check's answer, or why there is none.
constexpr int BRIDGE_EXIT_OK = 0;        // served until stopped; holds the image if asked
constexpr int BRIDGE_EXIT_NOT_HELD = 1;  // --image: the controller does not hold it
constexpr int BRIDGE_EXIT_USAGE = 2;     // bad arguments, or the image file cannot be read
constexpr int BRIDGE_EXIT_FAILED = 3;    // the kernel device could not be made or served

int g_StopWrite = -1;

// Only async-signal-safe work here: the main loop notices the byte and ends in order.
void OnStopSignal(int) {
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = ::write(g_StopWrite, &byte, 1);
}

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: tolvex-sim-kernel [--usb] [--image FILE] sim:rowN[,SETTING...]\n"
                 "Puts the simulated controller behind a UHID device (with --usb: a USB HID\n"
                 "gadget on a free USB device controller) until SIGTERM or SIGINT.\n"
                 "--image FILE: then says whether the controller holds FILE (exit 0 if so, 1 if\n"
                 "not). The settings are those of tolvex-cli --device sim:...\n");
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device;
    std::optional<std::string> imagePath;
    KernelTransport transport = KernelTransport::Uhid;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--image" && i + 1 < argc) {
            imagePath = argv[++i];
        } else if (argument == "--usb") {
            transport = KernelTransport::Usb;
        } else if (argument == "-h" || argument == "--help") {
            PrintUsage();
            return BRIDGE_EXIT_OK;
        } else if (device.empty() && IsSimDeviceName(argument)) {
            device = argument;
        } else {
            PrintUsage();
            return BRIDGE_EXIT_USAGE;
        }
    }
    if (device.empty()) {
        PrintUsage();
        return BRIDGE_EXIT_USAGE;
    }
    std::string error;
    const std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(device, &error);
    if (!setup) {
        std::fprintf(stderr, "tolvex-sim-kernel: %s\n", error.c_str());
        return BRIDGE_EXIT_USAGE;
    }
    // Read before the device exists, so a wrong path is reported before the host is started.
    std::optional<std::vector<uint8_t>> image;
    if (imagePath) {
        image = ReadWholeFile(*imagePath);
        if (!image) {
            std::fprintf(stderr, "tolvex-sim-kernel: cannot read %s\n", imagePath->c_str());
            return BRIDGE_EXIT_USAGE;
        }
    }

    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("tolvex-sim-kernel: pipe");
        return BRIDGE_EXIT_FAILED;
    }
    g_StopWrite = stopPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    bool served = false;
    {
        std::unique_ptr<CSimKernelBridge> bridge =
            CSimKernelBridge::Create(*setup, transport, &error);
        if (!bridge) {
            std::fprintf(stderr, "tolvex-sim-kernel: %s\n", error.c_str());
            return BRIDGE_EXIT_FAILED;
        }
        std::fprintf(stderr, "tolvex-sim-kernel: serving %s\n", device.c_str());
        served = bridge->Run(stopPipe[0]);
        std::fprintf(stderr,
                     "tolvex-sim-kernel: stopped after %llu output and %llu input reports%s\n",
                     static_cast<unsigned long long>(bridge->OutputReports()),
                     static_cast<unsigned long long>(bridge->InputReports()),
                     bridge->Removed() ? " (removed)" : "");
        if (image) {
            std::string description;
            const bool holds = bridge->HoldsImage(*image, &description);
            std::printf("Simulated controller: %s this image (%s).\n",
                        holds ? "holds exactly" : "does not hold", description.c_str());
            std::fflush(stdout);
            if (!holds) {
                return BRIDGE_EXIT_NOT_HELD;
            }
        }
    }
    return served ? BRIDGE_EXIT_OK : BRIDGE_EXIT_FAILED;
}
