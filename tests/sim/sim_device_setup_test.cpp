// Naming a simulated controller with settings, as the command line and the window take it.
#include "sim/sim_device_setup.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Settings given in one comma-separated string must land in the right place: those of row 3 in the
// block settings, those of rows 1 and 2 in the framed ones, and the reply latency and the unplug
// count in the setup itself.
TEST(SimDeviceSetupTest, SettingsReachTheirModel) {
    std::string error;
    auto setup = ParseSimDeviceSetup(
        "sim:row3,version=0x00030105,revision=5,serial=1:2:0x3,busy=2,latency=30,refuse-block=4,"
        "no-finish,silent-command=7,version-addr-high=0x1234,unplug-after=9",
        &error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->row, 3);
    EXPECT_EQ(setup->block.records[0].version, 0x00030105u);
    EXPECT_EQ(setup->block.records[0].revision, 5);
    // The three serial words are separated by colons, and each may be decimal or 0x hexadecimal:
    // 1:2:0x3 becomes {1, 2, 3}.
    EXPECT_EQ(setup->block.records[0].serial, (std::array<uint32_t, 3>{1, 2, 3}));
    EXPECT_EQ(setup->block.busyCount, 2u);
    EXPECT_EQ(setup->latencyMs, 30u);
    EXPECT_EQ(setup->block.refuseBlock, 4u);
    EXPECT_EQ(setup->block.refuseTimes, 1u) << "refuse-block alone refuses once";
    EXPECT_TRUE(setup->block.noFinish);
    EXPECT_EQ(setup->block.silentCommand, 7);
    // This address goes to the second record, while version, revision and serial above go to the
    // first. A mix-up of the two records would show here.
    EXPECT_EQ(setup->block.records[1].versionAddr, 0x1234u);
    EXPECT_EQ(setup->unplugAfter, 9u);

    // The same variable takes a second result, so nothing of the row 3 setup can leak into these
    // checks. The version is written in decimal here and in hexadecimal above; both forms have to
    // parse.
    setup = ParseSimDeviceSetup("sim:row1,version=110,error-at=3,error-command=24,no-verify-id=1", &error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->row, 1);
    EXPECT_EQ(setup->framed.versionWord, 110u);
    EXPECT_EQ(setup->framed.errorAtDataFrame, 3u);
    EXPECT_EQ(setup->framed.errorCommand, 24);
    EXPECT_TRUE(setup->framed.skipVerificationId);

    // A row without settings is a complete name: the comma and what follows it are optional.
    setup = ParseSimDeviceSetup("sim:row2", &error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->row, 2);
}

// Naming a block to refuse sets the count to 1 when none was given. With the count first, that
// default must not overwrite it: refuse-times=2 has to survive the refuse-block=5 that follows.
TEST(SimDeviceSetupTest, RefuseTimesOrderDoesNotMatter) {
    std::string error;
    auto setup = ParseSimDeviceSetup("sim:row3,refuse-times=2,refuse-block=5", &error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->block.refuseTimes, 2u);
    EXPECT_EQ(setup->block.refuseBlock, 5u);
}

struct BadCase {
    const char* text;
    const char* mentions;  // the error sentence names what is wrong
};

TEST(SimDeviceSetupTest, RejectsWhatItDoesNotKnow) {
    // The cases fall into groups: unknown rows and settings, settings of the other protocol,
    // malformed or oversized numbers, and malformed steps. 70000 does not fit in 16 bits and
    // 99999999999 not in 32. Steps are counted from 1, so block.0 and data.0 name nothing.
    const BadCase cases[] = {
        {"sim:row4", "row4"},
        {"sim:", "''"},
        {"hidraw0", "sim:row1"},
        {"sim:row3,colour=red", "'colour'"},
        {"sim:row3,version=12ab", "'12ab'"},
        {"sim:row3,version=", "'version'"},
        {"sim:row3,version=0x", "'version'"},
        {"sim:row3,serial=1:2", "'serial'"},
        {"sim:row3,serial=1:2:3:4", "'serial'"},
        {"sim:row1,busy=2", "'busy'"},
        {"sim:row3,error-at=2", "'error-at'"},
        {"sim:row3,no-finish=yes", "'no-finish'"},
        {"sim:row3,revision=70000", "'revision'"},
        {"sim:row1,latency=-1", "'latency'"},
        {"sim:row2,version=99999999999", "'version'"},
        {"sim:row3,lost=data", "'lost'"},  // a step of the other protocol
        {"sim:row1,lost=block", "update-start, begin, data, app-serial, end or version"},
        {"sim:row3,lost=block.0", "'block.0'"},
        {"sim:row3,dup=block.x", "'block.x'"},
        {"sim:row3,dup=block.1.2", "'block.1.2'"},
        {"sim:row3,refuse=", "''"},
        {"sim:row3,stray=Start", "'Start'"},
        {"sim:row3,late=block", "'late'"},
        {"sim:row3,late=block:soon", "'late'"},
        {"sim:row2,late=:5", "''"},
        {"sim:row3,hold=start", "'hold' takes STEP:MS"},
        {"sim:row1,hold=begin:long", "'hold' takes STEP:MS"},
        {"sim:row3,hold=begin:300", "'begin'"},  // a step of the other protocol
        {"sim:row1,hold=data.0:300", "'data.0'"},
        {"sim:row3,silent-from=3", "'silent-from=K'"},
        {"sim:row1,erase-ms=5", "'erase-ms'"},
        {"sim:row3,erase-ms=never", "'erase-ms'"},
        {"sim:row3,flash-size=0", "'flash-size'"},
        {"sim:row3,flash-size=0x80000001", "'flash-size'"},
        {"sim:row2,unplug-at", "'unplug-at'"},
        {"sim:row3,stall-from=data", "'data'"},
    };
    for (const BadCase& c : cases) {
        // The trace puts the rejected text into each failure message, as all the cases share the
        // checks below.
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseSimDeviceSetup(c.text, &error));
        // The sentence is searched for a fragment, not compared whole, so its wording may change
        // as long as it still names the culprit. For a missing value the culprit is the setting;
        // for a bad number it may be the number itself, such as '12ab'.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.back(), '.') << "one clear sentence";
    }
}

// Creating a device turns the parsed setup into a platform with one controller plugged in and one
// model behind it. The pointer of the other protocol's model stays empty, which is how a caller
// tells the two apart.
TEST(SimDeviceSetupTest, CreatesThePluggedControllerWithItsModel) {
    std::string error;
    auto setup = ParseSimDeviceSetup("sim:row3,revision=9,latency=5", &error);
    ASSERT_TRUE(setup);
    SimDevice device = CreateSimDevice(*setup);
    ASSERT_TRUE(device.block);
    EXPECT_FALSE(device.framed);
    const auto interfaces = device.platform->EnumerateInterfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].path, "sim:row3");
    // The latency ends up as the controller's reply delay rather than in the model's settings, so
    // it has to be read back from the platform.
    EXPECT_EQ(device.platform->Controller(3).ReplyDelayMs(), 5u);
    EXPECT_EQ(device.block->Settings().records[0].revision, 9);

    setup = ParseSimDeviceSetup("sim:row1,version=123", &error);
    // Assigning replaces the whole device, platform included, so the list below starts with the
    // row 1 controller and not the row 3 one.
    device = CreateSimDevice(*setup);
    ASSERT_TRUE(device.framed);
    EXPECT_EQ(device.framed->Settings().versionWord, 123u);
    EXPECT_EQ(device.platform->EnumerateInterfaces()[0].path, "sim:row1");
}

TEST(SimDeviceSetupTest, FaultsAimedAtStepsReachTheirProtocol) {
    std::string error;
    auto setup = ParseSimDeviceSetup(
        "sim:row3,erase-ms=200,flash-size=0x100000,late=commit:250,lost=block.3,dup=info.2,"
        "stray=start,refuse=finish,silent-from=app-serial,unplug-at=block.7,lost=block.4,"
        "stall-from=commit.2,hold=start.2:0x1F4",
        &error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->block.eraseMs, 200u);
    EXPECT_EQ(setup->block.flashSize, 0x100000u);
    // The faults keep the order of the command line, and one kind may be given more than once, as
    // lost is here for block.3 and block.4. A step without a number means its first occurrence, so
    // stray=start becomes {"start", 1}. The third value holds the delay of late and the fourth
    // that of hold: 0x1F4 is 500.
    EXPECT_EQ(setup->block.faults, (std::vector<SimFault>{
                                       {SimFaultKind::Late, {"commit", 1}, 250},
                                       {SimFaultKind::Lost, {"block", 3}, 0},
                                       {SimFaultKind::Dup, {"info", 2}, 0},
                                       {SimFaultKind::Stray, {"start", 1}, 0},
                                       {SimFaultKind::Refuse, {"finish", 1}, 0},
                                       {SimFaultKind::SilentFrom, {"app-serial", 1}, 0},
                                       {SimFaultKind::UnplugAt, {"block", 7}, 0},
                                       {SimFaultKind::Lost, {"block", 4}, 0},
                                       {SimFaultKind::StallFrom, {"commit", 2}, 0},
                                       {SimFaultKind::Hold, {"start", 2}, 0, 500},
                                   }));
    // Both protocols have a fault list of their own; a row 3 setup must leave the framed one
    // untouched.
    EXPECT_TRUE(setup->framed.faults.empty());

    // On the framed rows a bare number for silent-from is still data frame K.
    setup = ParseSimDeviceSetup(
        "sim:row1,late=data.2:40,silent-from=end,refuse=app-serial,silent-from=3,stray=update-start,"
        "dup=version.2,unplug-at=begin,stall-from=data.5,hold=data.3:250",
        &error);
    ASSERT_TRUE(setup) << error;
    // Both forms of silent-from occur in this one setup: the number 3 sets this field, and the
    // step end becomes an entry in the fault list below. Neither replaces the other.
    EXPECT_EQ(setup->framed.silentFromDataFrame, 3u);
    EXPECT_EQ(setup->framed.faults, (std::vector<SimFault>{
                                        {SimFaultKind::Late, {"data", 2}, 40},
                                        {SimFaultKind::SilentFrom, {"end", 1}, 0},
                                        {SimFaultKind::Refuse, {"app-serial", 1}, 0},
                                        {SimFaultKind::Stray, {"update-start", 1}, 0},
                                        {SimFaultKind::Dup, {"version", 2}, 0},
                                        {SimFaultKind::UnplugAt, {"begin", 1}, 0},
                                        {SimFaultKind::StallFrom, {"data", 5}, 0},
                                        {SimFaultKind::Hold, {"data", 3}, 0, 250},
                                    }));
    EXPECT_TRUE(setup->block.faults.empty());
}

// The faults reach the controller a setup makes: the first information request goes unanswered,
// the second is answered.
TEST(SimDeviceSetupTest, CreatedControllerCarriesItsFaults) {
    std::string error;
    auto setup = ParseSimDeviceSetup("sim:row3,lost=info,flash-size=0x10000", &error);
    ASSERT_TRUE(setup) << error;
    SimDevice device = CreateSimDevice(*setup);
    EXPECT_EQ(device.block->Settings().flashSize, 0x10000u);
    auto write = device.platform->OpenWriteChannel("sim:row3", nullptr);
    auto read = device.platform->OpenReadChannel("sim:row3", nullptr);
    ASSERT_TRUE(write && read);
    // One request buffer is sent twice unchanged, so the two different outcomes can come only from
    // the fault, which counts the requests.
    std::vector<uint8_t> request(65, 0);
    request[1] = 5;
    request[2] = 0xC0;
    request[6] = 46;
    uint8_t buffer[65];
    ASSERT_TRUE(write->WriteReport(request.data(), request.size()));
    // A timeout of 0 asks what is due right now. The setup has no latency, so an answer would
    // already be waiting. The second read allows 10 seconds, but returns as soon as its report
    // arrives.
    EXPECT_EQ(read->ReadReport(buffer, sizeof buffer, sizeof buffer, 0).status,
              HidReadStatus::Timeout);
    ASSERT_TRUE(write->WriteReport(request.data(), request.size()));
    EXPECT_EQ(read->ReadReport(buffer, sizeof buffer, sizeof buffer, 10000).status,
              HidReadStatus::Report);
    EXPECT_EQ(buffer[5], 0xC0);
}

TEST(SimDeviceSetupTest, EverySettingIsDocumentedOnce) {
    std::set<std::string> keys;
    for (const SimSettingDoc& doc : SimSettingDocs()) {
        EXPECT_NE(std::string(doc.meaning), "");
        const std::string rows(doc.rows);
        EXPECT_TRUE(rows == "all" || rows == "1,2" || rows == "3") << doc.name;
        // A key with two entries reads as two settings; one entry says each form it takes.
        const std::string name(doc.name);
        EXPECT_TRUE(keys.insert(name.substr(0, name.find('='))).second) << doc.name;
    }
}

}  // namespace
