// The window program as a process: what it answers without ever opening the window, and what it
// opens the window despite.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "window_fixture.h"

namespace {

struct NoWindowCase {
    const char* name;
    const char* argument;
    const char* outputStart;
    std::vector<const char*> outputHolds;
};

class NoWindowTest : public testing::TestWithParam<NoWindowCase> {};

// Where no display is: a terminal over ssh, or help2man at build time. A QApplication would
// abort there for want of a platform plugin's display, so these are answered before one exists.
TEST_P(NoWindowTest, AnsweredWithoutADisplay) {
    const NoWindowCase& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromUtf8(TOLVEX_UPDATE_PROGRAM), {QString::fromLatin1(c.argument)});
    ASSERT_TRUE(program.waitForFinished(kHangBoundMs)) << program.errorString().toStdString();
    const std::string output = program.readAllStandardOutput().toStdString();
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(output.substr(0, std::string(c.outputStart).size()), c.outputStart) << output;
    for (const char* text : c.outputHolds) {
        EXPECT_NE(output.find(text), std::string::npos) << text << " missing from\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NoWindowTest,
    testing::Values(NoWindowCase{"Help",
                                 "--help",
                                 "Usage: tolvex-update",
                                 {"--simulate ROW", "--version", "TOLVEX_DEBUG_LOG=1", "latency="}},
                    NoWindowCase{"Version", "--version", "tolvex-update " TOLVEX_VERSION "\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a desktop launcher passes for a file opened with the updater must not keep the window
// from opening: the argument is logged, then the dialog starts (its first search logs the
// simulated controller's path) and the program is still running, not ended with status 2.
TEST(ProgramTest, OtherArgumentIsLoggedAndTheWindowOpens) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TOLVEX_DEBUG_LOG"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(QString::fromUtf8(TOLVEX_UPDATE_PROGRAM),
                  {QStringLiteral("/home/user/firmware.dat"), QStringLiteral("--simulate"),
                   QStringLiteral("3")});
    ASSERT_TRUE(program.waitForStarted(kHangBoundMs)) << program.errorString().toStdString();
    const std::string ignored = "tolvex-update: argument '/home/user/firmware.dat' ignored\n";
    const std::string searched = "m_DevicePath:sim:row3";
    std::string errors;
    while (errors.find(searched) == std::string::npos && program.waitForReadyRead(kHangBoundMs)) {
        errors += program.readAllStandardError().toStdString();
    }
    EXPECT_EQ(program.state(), QProcess::Running) << "exit status " << program.exitCode();
    const size_t ignoredAt = errors.find(ignored);
    const size_t searchedAt = errors.find(searched);
    EXPECT_NE(ignoredAt, std::string::npos) << errors;
    ASSERT_NE(searchedAt, std::string::npos) << errors;
    EXPECT_LT(ignoredAt, searchedAt) << errors;
    program.kill();
    program.waitForFinished(kHangBoundMs);
}

}  // namespace
