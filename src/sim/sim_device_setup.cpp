/*
 * Turns a text such as sim:row3,latency=20,busy=2 into a setup value, and a setup value into a
 * configured, plugged-in simulated controller. One table of settings feeds both the usage text and
 * the parser: a key is looked up there, checked against the chosen row, and only then is its value
 * read. Values become either faults tied to request steps or single fields of the framed or block
 * protocol. Parsing stops at the first bad setting; the plugging functions do not check the values
 * again.
 */
#include "sim/sim_device_setup.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>


namespace {

// The text before '=' is the key the parser matches, and a name without '=' makes the setting a
// flag. A new setting needs an entry here and a branch in ParseSimDeviceSetup: without the entry
// it is refused as unknown, without the branch it can parse and have no effect.
const SimSettingDoc kDocs[] = {
    {"latency=MS", "all", "reply delay of the controller, in milliseconds"},
    {"unplug-after=N", "all", "the controller drops off the bus after its Nth output report"},
    {"version=WORD", "all", "firmware version word: low 16 bits version x 100, high 16 bits beta"},
    {"serial=A:B:C", "all", "the three device serial words"},
    {"firmware-type=N", "1,2", "firmware type in the verification id"},
    {"no-verify-id", "1,2", "never answer the update start"},
    {"error-at=K", "1,2", "answer data frame K (1-based) with the error command"},
    {"error-command=C", "1,2", "the error command for error-at (21 or 24; default 21)"},
    {"silent", "1,2", "answer nothing at all"},
    {"ack-app-serial", "1,2", "also answer the App_Serial frame"},
    {"revision=N", "3", "revision shown behind r in the caption"},
    {"serial-addr=A", "3", "device address that receives App_Serial (default 0x7FFFF000)"},
    {"version-addr=A", "3",
     "commit address of the area addressed without bit 31 (default 0x7FFFF010)"},
    {"version-addr-high=A", "3",
     "commit address of the area addressed with bit 31 (default 0x7FFFF020)"},
    {"busy=N", "3", "answer the first N start requests busy"},
    {"refuse-block=K", "3", "refuse image-data write K (1-based)"},
    {"refuse-times=N", "3", "how many writes from refuse-block on are refused (default 1)"},
    {"silent-info", "3", "never answer the information request"},
    {"silent-command=C", "3", "never answer requests with command C"},
    {"no-finish", "3", "never answer the finish request"},
    {"stale-echo=C", "3", "answer command C with the echo of the request before it"},
    {"erase-ms=MS", "3", "a start's erase keeps the controller busy for MS milliseconds"},
    {"flash-size=BYTES", "3",
     "bytes in each of the two flash areas, a limit below the default of 0x80000000 (2 GiB, "
     "every offset)"},
    {"late=STEP:MS", "all",
     "the answer to request STEP leaves MS ms late; STEP is NAME or NAME.N (the Nth, from 1)"},
    {"lost=STEP", "all", "request STEP is carried out and its answer lost"},
    {"dup=STEP", "all", "request STEP is answered twice, the copy 1 ms after the answer"},
    {"stray=STEP", "all", "a report that answers nothing follows the answer to STEP by 1 ms"},
    {"refuse=STEP", "all", "request STEP is not carried out and is answered as refused"},
    // One key, two forms: a step on every row, and on the framed rows the older bare number.
    {"silent-from=STEP|K", "all",
     "from request STEP on nothing is carried out or answered; on rows 1 and 2 a bare number K "
     "is data frame K instead, from which on nothing is answered, though frames are still carried "
     "out"},
    {"unplug-at=STEP", "all", "the controller drops off the bus as it takes request STEP"},
    {"hold=STEP:MS", "all",
     "request STEP is carried out, then for MS ms the controller takes no report and sends "
     "nothing; its answer leaves when the hold ends, and a write blocked stall-write-ms fails"},
    {"stall-from=STEP", "all",
     "from request STEP on the controller takes no report until it is unplugged: each write "
     "blocks stall-write-ms, then fails"},
    {"stall-write-ms=MS", "all",
     "how long the system lets a write wait for a controller that takes no report before it "
     "fails it (default 5000, the Linux kernel's own bound)"},
};

// Three names give "A, B or C", two give "A or B", and an empty list gives an empty text.
std::string StepNames(std::span<const std::string_view> names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
    }
    return text;
}

// Without '=' find returns npos and substr keeps the whole name, so latency=MS gives latency and
// no-finish stays as it is.
std::string KeyOf(const SimSettingDoc& doc) {
    const std::string_view name(doc.name);
    return std::string(name.substr(0, name.find('=')));
}

// Any text other than "all" and "3" counts as rows 1 and 2. For "1,2" and row 2 both comparisons
// are false, hence equal, and the setting is taken; for row 3 they differ.
bool RowTakes(const SimSettingDoc& doc, int row) {
    const std::string_view rows(doc.rows);
    return rows == "all" || (rows == "3") == (row == 3);
}

// The whole text must be one unsigned 32-bit number: a sign, a blank, trailing characters or a
// value above 4294967295 fail. The output may be changed even on failure (12x stores 12, then
// returns false), so callers must not use it then.
bool ParseNumber(std::string_view text, uint32_t& value) {
    int base = 10;
    // from_chars does not accept a 0x prefix itself, so it is cut off here. A bare 0x is too short
    // for this branch, is read as decimal, stops at the x and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The first two numbers end at a colon and the third takes all that is left: 1:2 fails for want of
// a second colon, and 1:2:3:4 fails because 3:4 is not a number.
bool ParseTriple(std::string_view text, std::array<uint32_t, 3>& words) {
    for (int i = 0; i < 3; ++i) {
        const size_t colon = text.find(':');
        const std::string_view part = i < 2 ? text.substr(0, colon) : text;
        if ((i < 2 && colon == std::string_view::npos) || !ParseNumber(part, words[i])) {
            return false;
        }
        if (i < 2) {
            text.remove_prefix(colon + 1);
        }
    }
    return true;
}

// Checked before a cast to uint16_t, which would keep just the low 16 bits and turn 65537 into 1.
bool Fits16(uint32_t value) { return value <= 0xFFFF; }

}  // namespace

std::span<const SimSettingDoc> SimSettingDocs() { return kDocs; }

std::string SimSettingsUsageLines() {
    std::string lines;
    for (const SimSettingDoc& doc : kDocs) {
        char line[256];
        // snprintf cuts a line at 255 characters. With a name of up to 22 characters the fixed
        // parts and the newline take 36, which leaves 219 for the meaning; a longer one would lose
        // its end and its newline.
        std::snprintf(line, sizeof line, "  %-22s rows %-4s %s\n", doc.name, doc.rows, doc.meaning);
        lines += line;
    }
    return lines;
}

// On failure there is no partial setup, and the message is stored if error is not null; on success
// *error is left as it was. A number given twice keeps the last value, while repeated step faults
// add up in the list.
std::optional<SimDeviceSetup> ParseSimDeviceSetup(std::string_view text, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<SimDeviceSetup> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (!IsSimDeviceName(text)) {
        return fail("A simulated controller is named sim:row1, sim:row2 or sim:row3.");
    }
    // Drops the sim: prefix. The name check above has to ensure these four characters exist, since
    // remove_prefix past the end is undefined.
    text.remove_prefix(4);
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    SimDeviceSetup setup;
    if (name == "row1") {
        setup.row = 1;
    } else if (name == "row2") {
        setup.row = 2;
    } else if (name == "row3") {
        setup.row = 3;
    } else {
        return fail("Unknown simulated controller '" + std::string(name) +
                    "': use sim:row1, sim:row2 or sim:row3.");
    }
    // Lets refuse-block and refuse-times come in either order: refuse-times=3,refuse-block=5 keeps
    // 3, while refuse-block=5 alone ends with 1.
    bool refuseTimesGiven = false;
    std::string_view rest = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Each pass cuts one item off the front. A trailing comma leaves nothing behind it and is
    // accepted; a doubled comma gives an empty item, whose empty key is refused as unknown.
    while (!rest.empty()) {
        const size_t next = rest.find(',');
        const std::string_view item = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const size_t equals = item.find('=');
        const std::string key(item.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        const bool framed = setup.row != 3;

        // Each key is documented once, whatever forms its value takes (silent-from: a step, or
        // a data frame on the framed rows, which is checked with the value below).
        const SimSettingDoc* doc = nullptr;
        for (const SimSettingDoc& d : kDocs) {
            if (KeyOf(d) == key) {
                doc = &d;
            }
        }
        if (doc == nullptr) {
            return fail("Unknown setting '" + key +
                        "' for a simulated controller (see tolvex-cli help sim).");
        }
        // Checked after the lookup, so a misspelt key and a key meant for another row get
        // different messages.
        if (!RowTakes(*doc, setup.row)) {
            return fail("Setting '" + key + "' is not taken by sim:row" + std::to_string(setup.row) +
                        " (it applies to rows " + std::string(doc->rows) + ").");
        }
        const std::span<const std::string_view> steps =
            framed ? std::span<const std::string_view>(SIM_FRAMED_STEPS)
                   : std::span<const std::string_view>(SIM_BLOCK_STEPS);
        const auto badStep = [&](std::string_view given) {
            return fail("Setting '" + key + "' takes a request step, NAME or NAME.N with NAME " +
                        StepNames(steps) + " and N from 1, not '" + std::string(given) + "'.");
        };
        // An empty result sends the key on to the flag and number handling below, where a step
        // name would be refused as not a number.
        const auto kindOf = [](const std::string& k) -> std::optional<SimFaultKind> {
            if (k == "late") return SimFaultKind::Late;
            if (k == "lost") return SimFaultKind::Lost;
            if (k == "dup") return SimFaultKind::Dup;
            if (k == "stray") return SimFaultKind::Stray;
            if (k == "refuse") return SimFaultKind::Refuse;
            if (k == "silent-from") return SimFaultKind::SilentFrom;
            if (k == "unplug-at") return SimFaultKind::UnplugAt;
            if (k == "stall-from") return SimFaultKind::StallFrom;
            if (k == "hold") return SimFaultKind::Hold;
            return std::nullopt;
        };
        if (const std::optional<SimFaultKind> kind = kindOf(key)) {
            uint32_t number = 0;
            // The number is tried before the step. On row 1, silent-from=5 stores 5 and adds no
            // fault; a value that is not a plain number falls through to the step parsing.
            if (key == "silent-from" && ParseNumber(value, number)) {
                // The older form: a bare number is a data frame of the framed protocol.
                if (!framed) {
                    return fail("Setting 'silent-from=K' with a data frame number is not taken by "
                                "sim:row3 (it applies to rows 1,2); give a step instead.");
                }
                setup.framed.silentFromDataFrame = number;
                continue;
            }
            SimFault fault;
            fault.kind = *kind;
            std::string_view stepText = value;
            if (*kind == SimFaultKind::Late || *kind == SimFaultKind::Hold) {
                // The reference selects the field that receives the milliseconds. NAME.2:50 splits
                // at its last colon into the step NAME.2 and 50.
                uint32_t& ms = *kind == SimFaultKind::Late ? fault.lateMs : fault.holdMs;
                const size_t colon = value.rfind(':');
                if (colon == std::string_view::npos || !ParseNumber(value.substr(colon + 1), ms)) {
                    return fail("Setting '" + key +
                                "' takes STEP:MS, a request step and milliseconds, not '" +
                                std::string(value) + "'.");
                }
                stepText = value.substr(0, colon);
            }
            // A valid fault goes into the list of the row's own protocol, the one PlugSimDevice
            // hands to the model.
            if (!ParseSimStep(stepText, steps, fault.step)) {
                return badStep(stepText);
            }
            (framed ? setup.framed.faults : setup.block.faults).push_back(std::move(fault));
            continue;
        }

        // For a flag, silent, silent= and silent=1 all switch it on; silent=0 is refused, not read
        // as off.
        const bool isFlag = std::string_view(doc->name).find('=') == std::string_view::npos;
        uint32_t number = 0;
        std::array<uint32_t, 3> triple{};
        if (isFlag) {
            if (!value.empty() && value != "1") {
                return fail("Setting '" + key + "' takes no value.");
            }
        } else if (key == "serial") {
            if (!ParseTriple(value, triple)) {
                return fail("Setting 'serial' takes three numbers separated by colons, e.g. serial=1:2:3.");
            }
        } else if (!ParseNumber(value, number)) {
            return fail("Setting '" + key + "' takes a number (decimal, or hexadecimal with 0x), not '" +
                        std::string(value) + "'.");
        }

        // The value has the right form by now, so the branches store it or check a narrower range
        // first.
        if (key == "latency") {
            setup.latencyMs = number;
        } else if (key == "unplug-after") {
            setup.unplugAfter = number;
        } else if (key == "stall-write-ms") {
            setup.stalledWriteMs = number;
        } else if (key == "version") {
            // Taken on every row and therefore stored for both protocols; PlugSimDevice uses the
            // half that belongs to setup.row.
            setup.framed.versionWord = number;
            setup.block.records[0].version = number;
        } else if (key == "serial") {
            setup.framed.serial = triple;
            setup.block.records[0].serial = triple;
        } else if (key == "firmware-type") {
            setup.framed.firmwareType = number;
        } else if (key == "no-verify-id") {
            setup.framed.skipVerificationId = true;
        } else if (key == "error-at") {
            setup.framed.errorAtDataFrame = number;
        } else if (key == "error-command") {
            if (number > 0xFF) return fail("Setting 'error-command' takes a command byte (0 to 255).");
            setup.framed.errorCommand = static_cast<uint8_t>(number);
        } else if (key == "silent") {
            setup.framed.silent = true;
        } else if (key == "ack-app-serial") {
            setup.framed.ackAppSerial = true;
        } else if (key == "revision") {
            if (!Fits16(number)) return fail("Setting 'revision' takes a number up to 65535.");
            setup.block.records[0].revision = static_cast<uint16_t>(number);
        } else if (key == "serial-addr") {
            setup.block.records[0].serialAddr = number;
        } else if (key == "version-addr") {
            setup.block.records[0].versionAddr = number;
        } else if (key == "version-addr-high") {
            setup.block.records[1].versionAddr = number;
        } else if (key == "busy") {
            setup.block.busyCount = number;
        } else if (key == "refuse-block") {
            setup.block.refuseBlock = number;
            if (!refuseTimesGiven) setup.block.refuseTimes = 1;
        } else if (key == "refuse-times") {
            setup.block.refuseTimes = number;
            refuseTimesGiven = true;
        } else if (key == "silent-info") {
            setup.block.records[0].silent = true;
            setup.block.records[1].silent = true;
        } else if (key == "silent-command" || key == "stale-echo") {
            if (!Fits16(number)) return fail("Setting '" + key + "' takes a command code up to 65535.");
            (key == "silent-command" ? setup.block.silentCommand : setup.block.staleEchoCommand) =
                static_cast<uint16_t>(number);
        } else if (key == "no-finish") {
            setup.block.noFinish = true;
        } else if (key == "erase-ms") {
            setup.block.eraseMs = number;
        } else if (key == "flash-size") {
            // The upper limit itself is allowed: with bit 31 choosing the area, offsets run from 0
            // to 0x7FFFFFFF, which is 0x80000000 bytes.
            if (number == 0 || number > SIM_BLOCK_AREA_BIT) {
                return fail("Setting 'flash-size' takes a number of bytes from 1 to 0x80000000.");
            }
            setup.block.flashSize = number;
        }
    }
    return setup;
}

// Every call makes a new platform. To plug a controller into an existing one, pass that platform
// to PlugSimDevice.
SimDevice CreateSimDevice(const SimDeviceSetup& setup) {
    return PlugSimDevice(std::make_shared<CSimHidPlatform>(), setup);
}

// The platform must not be null. Row 3 fills device.block, any other row device.framed.
SimDevice PlugSimDevice(std::shared_ptr<CSimHidPlatform> platform, const SimDeviceSetup& setup) {
    SimDevice device;
    device.platform = std::move(platform);
    // Reached through device.platform because the parameter was moved from and is empty now.
    CSimController& controller = device.platform->Controller(setup.row);
    if (setup.row == 3) {
        // The latency is kept outside the block settings, so it is merged into a copy before
        // Attach; the framed branch sets it on the controller instead.
        SimBlockSettings settings = setup.block;
        settings.latencyMs = setup.latencyMs;
        device.block = CSimBlockModel::Attach(controller, settings);
    } else {
        device.framed = std::make_shared<CSimFramedModel>(setup.framed);
        controller.SetModel(device.framed);
        controller.SetReplyDelayMs(setup.latencyMs);
    }
    // Zero means the setting is off. Arming before Plug makes the first report count: with 3, the
    // controller drops off after the third.
    if (setup.unplugAfter != 0) {
        controller.UnplugAfterOutputReports(setup.unplugAfter);
    }
    controller.SetStalledWriteMs(setup.stalledWriteMs);
    // Plug comes last because it sends the arrival event at once, and a host may react by opening
    // and writing; by then the model, delay and limits must be in place. On a controller already
    // plugged in it does nothing.
    controller.Plug();
    return device;
}
