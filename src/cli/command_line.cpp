#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/debug_log.h"
#include "cli/check_command.h"
#include "cli/command_context.h"
#include "cli/exit_status.h"
#include "cli/help_text.h"
#include "cli/info_command.h"
#include "cli/inspect_command.h"
#include "cli/list_command.h"
#include "cli/log_fanout.h"
#include "cli/many_update_command.h"
#include "cli/pack_command.h"
#include "cli/pack_section.h"
#include "cli/transcript.h"
#include "cli/update_command.h"
#include "sim/sim_replay_model.h"

#ifndef TOLVEX_VERSION
#error "the build passes the project version as TOLVEX_VERSION"
#endif

namespace {

// What the program's --help ends with; each command's own options, and the simulated
// controllers' settings, are on pages of their own (tolvex-cli help COMMAND, help sim).
std::string ProgramHelpFooter() {
    std::string text =
        "Each command's own options: tolvex-cli help COMMAND (the same as tolvex-cli COMMAND\n"
        "--help). The simulated controllers (--device sim:row1, sim:row2, sim:row3) and their\n"
        "settings: tolvex-cli help sim.\n";
    text +=
        "\n"
        "Several controllers at once (update): --all, --station [--count N], or --device more\n"
        "than once; --trace and --log then name folders, with a file per controller.\n"
        "\n"
        "Exit status: 0 success; 1 failed or cancelled with nothing of the image sent (the\n"
        "controller holds what it held), or the updater refuses the image (update, inspect);\n"
        "2 usage error; 3 no supported controller found; 4 the update failed or was stopped\n"
        "after part of the image was sent: the controller may be half updated; 5 interrupted\n"
        "(Ctrl-C, SIGTERM, SIGHUP) before any of it was sent. With several controllers: 0 every\n"
        "one was upgraded, 3 there was none, 4 any may be half updated, else 5 interrupted,\n"
        "else 1.\n";
    return text;
}

// What every command's --help ends with: the forms --device takes, short.
constexpr const char* kCommandFooter =
    "Controllers (--device): auto, the first supported controller present (the default); a\n"
    "hidraw path such as /dev/hidraw3; or a simulated controller, sim:row1, sim:row2 or\n"
    "sim:row3, with settings after commas: tolvex-cli help sim lists them; or replay:FILE,\n"
    "a controller that answers as the one in a timed transcript FILE did.\n";

// The options every command takes, under a heading of their own in each command's help, apart
// from the command's own.
constexpr const char* kCommonGroup = "Common options";

// CLI11 2.1 leaves two blank lines between two groups of options; one parts paragraphs.
class CHelpFormatter final : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
        for (size_t at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n", at)) {
            text.erase(at, 1);
        }
        return text;
    }
};

void AddCommonOptions(CLI::App& app, CommonOptions& common, std::vector<std::string>& devices) {
    app.add_option("--device", devices,
                   "auto, a hidraw path, sim:row1|sim:row2|sim:row3[,settings] (tolvex-cli "
                   "help sim) or replay:FILE; update takes it more than once")
        ->type_name("DEV")
        ->allow_extra_args(false)
        ->group(kCommonGroup);
    app.add_option("--log", common.log, "write the program's debug log to FILE ('-': standard error)")
        ->type_name("FILE")
        ->group(kCommonGroup);
    app.add_option("--trace", common.trace,
                   "write the session transcript to FILE: a header (program, command line, "
                   "date), then every report, log line and window event with its time")
        ->type_name("FILE")
        ->group(kCommonGroup);
}

// The sentence for a name that is none of `names`: the nearest of them when one is near, else
// all of them. `what` is "command" or "help topic".
std::string UnknownNameSentence(const std::string& what, const std::string& given,
                                std::span<const std::string_view> names) {
    const std::string nearest = NearestName(given, names);
    if (!nearest.empty()) {
        return "Unknown " + what + " '" + given + "': did you mean '" + nearest + "'?";
    }
    return "Unknown " + what + " '" + given + "': the " + what + "s are " + NameList(names) +
           " (see tolvex-cli --help).";
}

// CLI11 says only that a subcommand is required when no word named one: the first word it could
// not place is then the command as the user typed it.
std::string NoCommandSentence(const CLI::App& app, std::span<const std::string_view> commands) {
    const std::vector<std::string> rest = app.remaining();
    for (const std::string& word : rest) {
        if (!word.empty() && word[0] != '-') {
            return UnknownNameSentence("command", word, commands);
        }
    }
    if (!rest.empty()) {
        std::string what = CLI::ExtrasError(rest).what();
        return what + " (see tolvex-cli --help).";
    }
    return "No command given: the commands are " + NameList(commands) +
           " (see tolvex-cli --help).";
}

// tolvex-cli help [TOPIC]: the program's --help, a command's, or the simulated controllers'
// settings, on standard output as --help prints them.
int RunHelpCommand(const CLI::App& app, const std::string& topic,
                   std::span<const CLI::App* const> commands) {
    std::string text;
    if (topic.empty()) {
        // app.help() would give the help of the command parsed, which is help itself.
        text = app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    } else if (topic == "sim") {
        text = SimHelpText();
    }
    std::vector<std::string_view> topics;
    for (const CLI::App* command : commands) {
        topics.push_back(command->get_name());
        if (command->get_name() == topic) {
            text = command->help(app.get_name());
        }
    }
    topics.push_back("sim");
    if (text.empty()) {
        PrintError(UnknownNameSentence("help topic", topic, topics));
        return EXIT_STATUS_USAGE;
    }
    std::fputs(text.c_str(), stdout);
    return EXIT_STATUS_OK;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app("Firmware updater for Tolvex USB game controllers.", "tolvex-cli");
    app.set_version_flag("--version", "tolvex-cli " TOLVEX_VERSION);
    app.require_subcommand(1);
    app.footer(ProgramHelpFooter());
    // The commands made below share this formatter. A user reads "command", as every text here
    // says, not CLI11's "subcommand".
    const auto formatter = std::make_shared<CHelpFormatter>();
    formatter->label("SUBCOMMAND", "COMMAND");
    app.formatter(formatter);

    CommonOptions common;
    std::vector<std::string> devices;
    AddCommonOptions(app, common, devices);

    bool json = false;
    bool assumeYes = false;
    bool force = false;
    std::string imagePath;
    std::string outputPath;
    std::vector<std::string> sections;

    CLI::App* list = app.add_subcommand("list", "list the supported controllers present");
    list->add_flag("--json", json, "print a JSON array");

    CLI::App* info = app.add_subcommand("info", "ask the controller for its firmware version");
    info->add_flag("--json", json, "print a JSON object");

    CLI::App* update = app.add_subcommand("update", "write a firmware image to the controller");
    update->add_option("FILE", imagePath, "the firmware image (*.dat)")->required()->type_name("");
    update->add_flag("-y,--yes", assumeYes, "confirm the update without asking");
    bool all = false;
    bool station = false;
    uint32_t count = 0;
    update->add_flag("--all", all, "update every supported controller present, all at once");
    update->add_flag("--station", station,
                     "wait for controllers and update each one as it is plugged in, until Ctrl-C "
                     "or --count");
    update->add_option("--count", count, "with --station: stop once N controllers have ended")
        ->type_name("N")
        ->check(CLI::Range(1u, 1000000u));
    update->add_flag("--json", json,
                     "the result as a JSON object, also of a failure; with several controllers the "
                     "summary (the rest on standard error)");

    CLI::App* inspect = app.add_subcommand("inspect", "show an image's sections and what each protocol writes");
    inspect->add_option("FILE", imagePath, "the firmware image")->required()->type_name("");
    inspect->add_flag("--json", json, "print a JSON object");
    int row = 0;
    inspect
        ->add_option("--row", row,
                     "judge the image for a controller of table row N (default: the row of a "
                     "simulated --device, else any row)")
        ->type_name("N")
        ->check(CLI::Range(1, 3));

    CLI::App* pack = app.add_subcommand("pack", "write an image file from payload files and header values");
    pack->add_option("-o,--output", outputPath, "the image file to write")->required()->type_name("OUT");
    pack->add_option("--section", sections,
                     "payload=FILE,version=WORD[,address=A][,area=N][,length=N]; once per section, "
                     "in file order")
        ->required()
        ->type_name("SECTION")
        ->allow_extra_args(false);
    pack->add_flag("--force", force, "replace OUT if it exists");

    CheckOptions checkOptions;
    CLI::App* check = app.add_subcommand(
        "check", "replay a timed transcript against this program: same, or the first difference");
    check->add_option("FILE", checkOptions.transcriptPath, "the transcript (--trace of the run)")
        ->required()
        ->type_name("");
    check
        ->add_option("--image", checkOptions.imagePath,
                     "update: the image file, where it is not at the recorded path")
        ->type_name("IMAGE");
    check->add_option("--trace", common.trace, "keep the replayed run's transcript in FILE")
        ->type_name("FILE")
        ->group(kCommonGroup);
    check->footer(
        "Runs the command FILE's header recorded again, against --device replay:FILE, and\n"
        "compares the new transcript with FILE event by event. Exit status: 0 same, 1 it\n"
        "differs (the first difference is printed) or the replay could not run, 2 FILE is\n"
        "not a transcript with times of info or update.\n");

    std::string topic;
    CLI::App* help = app.add_subcommand(
        "help", "print the help of the program, of a command, or of the simulated controllers");
    help->add_option("TOPIC", topic, "a command, or sim: the simulated controllers' settings")
        ->type_name("");
    help->footer("");  // not the program's, which a command would take over

    // Each command's own --help shows the options of every command too; they set the same
    // variables as the program's, so they may stand before or after the command's name.
    for (CLI::App* command : {list, info, update, inspect, pack}) {
        AddCommonOptions(*command, common, devices);
        command->footer(kCommandFooter);
    }
    for (CLI::App* command : {list, info, update, inspect, pack, check, help}) {
        command->group("Commands");
    }
    // A day's limit: the wait is a timer of the event loop in milliseconds.
    for (CLI::App* command : {info, update}) {
        command
            ->add_option("--wait", common.waitSeconds,
                         "when no supported controller is present, wait up to SECONDS for one to "
                         "be plugged in")
            ->type_name("SECONDS")
            ->check(CLI::Range(0, 86400));
    }

    const CLI::App* const commands[] = {list, info, update, inspect, pack, check, help};
    std::vector<std::string_view> commandNames;
    for (const CLI::App* command : commands) {
        commandNames.push_back(command->get_name());
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);  // --help, --version
        }
        if (app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error)) {
            PrintError(NoCommandSentence(app, commandNames));
            return EXIT_STATUS_USAGE;
        }
        std::string what = error.what();
        while (!what.empty() && (what.back() == '\n' || what.back() == '.')) what.pop_back();
        PrintError(what + " (see tolvex-cli --help).");
        return EXIT_STATUS_USAGE;
    }
    if (help->parsed()) {
        return RunHelpCommand(app, topic, commands);
    }
    if (check->parsed()) {
        // The replayed run's controller is the recording's, and its log is its own.
        if (!devices.empty() || !common.log.empty()) {
            PrintError(
                "check replays the controller FILE recorded: it takes no --device and no "
                "--log (see tolvex-cli help check).");
            return EXIT_STATUS_USAGE;
        }
        checkOptions.tracePath = common.trace;
        return RunCheckCommand(checkOptions);
    }

    // What a transcript's header tells of this run.
    const TranscriptOrigin origin{"tolvex-cli " TOLVEX_VERSION,
                                  std::vector<std::string>(argv, argv + argc)};

    // Several controllers at once: --all, --station, or --device more than once. --trace and
    // --log then name folders, with a file for each controller.
    const bool many = update->parsed() && (all || station || devices.size() > 1);
    if (!update->parsed() && devices.size() > 1) {
        PrintError("--device is given " + std::to_string(devices.size()) +
                   " times; only update takes several controllers (see tolvex-cli --help).");
        return EXIT_STATUS_USAGE;
    }
    if (all && station) {
        PrintError("--all and --station are two ways of taking many controllers; give one.");
        return EXIT_STATUS_USAGE;
    }
    if (count != 0 && !station) {
        PrintError("--count is for --station.");
        return EXIT_STATUS_USAGE;
    }
    if (!devices.empty()) {
        common.device = devices.back();
    }
    if (all && !devices.empty()) {
        PrintError("--all updates every controller present; it takes no --device (see "
                   "tolvex-cli --help).");
        return EXIT_STATUS_USAGE;
    }
    if (many) {
        ManyUpdateOptions options;
        options.imagePath = imagePath;
        options.devices = devices;
        options.all = all;
        options.station = station;
        options.count = count;
        options.assumeYes = assumeYes;
        options.json = json;
        options.traceFolder = common.trace;
        options.traceOrigin = origin;
        options.logFolder = common.log;
        if (options.logFolder == "-") {
            PrintError("--log - would mix the logs of several controllers: give a folder.");
            return EXIT_STATUS_USAGE;
        }
        // Each controller's threads write to that controller's log; a line of no lane (none is
        // known) is dropped, as a single update drops its lines without --log.
        SetDefaultDebugLogOn(false);
        return RunManyUpdateCommand(options);
    }

    CommandContext context;
    context.common = common;
    // What the command reads or replaces: --trace and --log never write over any of them.
    std::vector<std::string> inputs;
    if (update->parsed() || inspect->parsed()) {
        inputs.push_back(imagePath);
    }
    // A replayed controller's recording is read after the transcript is made: a --trace onto it
    // would empty it first.
    for (const std::string& device : devices) {
        if (IsReplayDeviceName(device)) {
            inputs.push_back(device.substr(7));
        }
    }
    if (pack->parsed()) {
        inputs.push_back(outputPath);
        for (const std::string& text : sections) {
            if (const std::optional<PackSection> section = ParsePackSection(text, nullptr)) {
                inputs.push_back(section->payloadPath);
            }
        }
    }
    std::unique_ptr<CTranscript> transcript;
    if (!common.trace.empty()) {
        std::string reason;
        transcript = CTranscript::Create(common.trace, inputs, origin, &reason);
        if (!transcript) {
            PrintError("Cannot write the transcript '" + common.trace + "': " + reason + ".");
            return EXIT_STATUS_FAILED;
        }
        context.transcript = transcript.get();
    }
    std::string reason;
    const std::unique_ptr<CLogFanout> log =
        CLogFanout::Create(common.log, transcript.get(), inputs, &reason);
    if (!log) {
        PrintError("Cannot write the log '" + common.log + "': " + reason + ".");
        return EXIT_STATUS_FAILED;
    }

    int status = EXIT_STATUS_OK;
    if (list->parsed()) {
        status = RunListCommand(context, json);
    } else if (info->parsed()) {
        status = RunInfoCommand(context, json);
    } else if (update->parsed()) {
        status = RunUpdateCommand(context, imagePath, assumeYes, json);
    } else if (inspect->parsed()) {
        status = RunInspectCommand(context, imagePath, json, row);
    } else {
        status = RunPackCommand(context, outputPath, sections, force);
    }
    // A transcript or log cut short (a full disk) would be attached to a bug report as if whole.
    const int traceError = transcript ? transcript->WriteError() : 0;
    if (traceError != 0) {
        PrintError("The transcript '" + common.trace + "' could not be written completely: " +
                   std::strerror(traceError) + ".");
    }
    if (log->WriteError() != 0) {
        PrintError("The log '" + common.log + "' could not be written completely: " +
                   std::strerror(log->WriteError()) + ".");
    }
    if ((traceError != 0 || log->WriteError() != 0) && status == EXIT_STATUS_OK) {
        status = EXIT_STATUS_FAILED;
    }
    return status;
}
