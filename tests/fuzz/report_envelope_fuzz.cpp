// The envelope every output report is staged in, for any report mode and payload: the report
// never runs past its 65 bytes, carries the mode's ID, the payload as given and zeros behind it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/report_envelope.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 200);
    const std::vector<uint8_t> payload = input.ConsumeRemainingBytes<uint8_t>();
    const uint8_t* bytes = payload.empty() ? nullptr : payload.data();
    const size_t given = bytes == nullptr ? 0 : std::min(count, payload.size());

    uint8_t report[HID_TX_REPORT_SIZE];
    std::memset(report, 0xA5, sizeof report);
    const size_t sent = StageOutputReport(mode, bytes, given, report);
    const ReportEnvelope envelope = EnvelopeForMode(mode);
    FUZZ_CHECK(sent <= HID_TX_REPORT_SIZE);
    FUZZ_CHECK(report[0] == envelope.OutputReportId);
    const size_t copied = std::min(given, HID_MAX_PAYLOAD);
    if (copied > 0) {
        FUZZ_CHECK(std::memcmp(report + 1, bytes, copied) == 0);
    }
    for (size_t i = 1 + copied; i < HID_TX_REPORT_SIZE; ++i) {
        FUZZ_CHECK(report[i] == 0);
    }
    FUZZ_CHECK(sent == (envelope.OutputLength != 0 ? envelope.OutputLength : copied));

    const size_t asked = InputRequestLength(mode, count);
    FUZZ_CHECK(asked == (envelope.InputLength != 0 ? envelope.InputLength : count));
    FUZZ_CHECK(envelope.InputLength <= HID_RX_LOCAL_SIZE);
    return 0;
}
