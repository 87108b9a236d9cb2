// The demo and zirsim as two processes sharing one host directory, as a user
// would run them.
#include "record/UpgradeRecord.h"
#include "sim/ImageBuilder.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QStringList Args(std::initializer_list<std::string> args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return list;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each line in `lines` comes in `text` after the one before it.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "no \"" << line << "\" in order in:\n" << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// Every line of the demo's output is one whole event line.
::testing::AssertionResult EventLinesOnly(const std::string& text)
{
    static const char* const kTags[] = {"[log] ",  "[log-remove]", "[box] ",   "[ports]",
                                        "[file] ", "[compare] ",   "[device] "};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool tagged =
            std::any_of(std::begin(kTags), std::end(kTags), [&](const char* tag) { return line.starts_with(tag); });
        if (!tagged)
            return ::testing::AssertionFailure() << "not an event line: \"" << line << "\" in:\n" << text;
    }
    return ::testing::AssertionSuccess();
}

// Runs the headless demo to its end; its standard output, after checking
// that it ended by itself with status 0.
std::string RunDemo(const QStringList& arguments)
{
    QProcess demo;
    demo.start(JTKZ_DEMO, QStringList{"--headless"} + arguments);
    if (!demo.waitForFinished(120000)) {
        ADD_FAILURE() << "the demo did not end";
        return {};
    }
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    return demo.readAllStandardOutput().toStdString();
}

// The output holds `lines` in this order, ends with the last of them, and
// has nothing but whole event lines.
void ExpectEventLines(const std::string& out, const std::vector<std::string>& lines)
{
    EXPECT_TRUE(InOrder(out, lines));
    EXPECT_TRUE(out.ends_with(lines.back())) << out;
    EXPECT_TRUE(EventLinesOnly(out));
}

const char* const kGivenCompare =
    "[compare] 2.1.0.7 0x1A2B Jan 15 2024 10:20:30 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30\n";
const char* const kBuiltInCompare =
    "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30\n";

// zirsim's devices run at 0.02 of their time; the demo runs slower, so that
// its one search for the drive after the reset (8 s at its scale) outlasts
// what a sanitizer-built zirsim among suites side by side takes to show it.
const char* const kDemoScale = "0.25";

struct ZirsimCase {
    const char* name;
    std::vector<std::string> fault; // more arguments of zirsim
    bool givenImage;                // --image, or the demo's built-in image
    std::vector<std::string> lines; // in this order, the last one ending the demo's output
    std::string deviceEvent;        // what zirsim shows once the demo has ended
    const char* demoScale = kDemoScale;
};

std::vector<std::string> Upgrade(const char* compare)
{
    return {"[ports] ZIR Virtual Port (COM5)\n", compare,
            "[log] Resetting target.\n",         "[log] ZIRBootload found at E:\\\n",
            "[log] Erasing old firmware\n",      "[log] Upgrading with KZ_2_1_0_7.BIN.\n",
            "[log] Upgrade successful.\n",       "[log] \n"};
}

class DemoWithZirsim : public ::testing::TestWithParam<ZirsimCase> {};

TEST_P(DemoWithZirsim, HeadlessDemoRunsAgainstTheDeviceZirsimPlays)
{
    const ZirsimCase& c = GetParam();
    TempDir dir;
    const fs::path host = dir / "host";
    fs::create_directories(host);
    ImageSpec recipe;
    recipe.version = {2, 1, 0, 7};
    const fs::path image = dir / "KZ_2_1_0_7.BIN";
    ASSERT_TRUE(WriteImage(image, recipe));

    QProcess device;
    QStringList deviceArgs = Args({"--host", host.string(), "--version", "1.0.5.2", "--time-scale", "0.02"});
    for (const std::string& a : c.fault)
        deviceArgs << QString::fromStdString(a);
    device.start(JTKZ_ZIRSIM, deviceArgs);
    ASSERT_TRUE(device.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(host / "ports") && !fs::is_empty(host / "ports"); }, 10000));

    QStringList demoArgs = Args({"--host", host.string(), "--time-scale", c.demoScale});
    if (c.givenImage)
        demoArgs << "--image" << QString::fromStdString(image.string());
    const std::string out = RunDemo(demoArgs);
    ExpectEventLines(out, c.lines);
    if (c.givenImage) {
        EXPECT_TRUE(Contains(out, "[file] " + image.string() + "\n")) << out;
    } else {
        // The built-in image is the demo's own, never put into the user's
        // host folder.
        EXPECT_TRUE(Contains(out, "/KZ_2_1_0_7.BIN\n")) << out;
        EXPECT_FALSE(Contains(out, "[file] " + dir.Path().string())) << out;
    }

    std::string played;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            played += device.readAllStandardOutput().toStdString();
            return Contains(played, c.deviceEvent);
        },
        10000))
        << played;
    device.terminate();
    ASSERT_TRUE(device.waitForFinished(10000));
    EXPECT_EQ(device.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DemoWithZirsim,
    ::testing::Values(ZirsimCase{"GivenImage", {}, true, Upgrade(kGivenCompare), "started application 2.1.0.7"},
                      ZirsimCase{"BuiltInImage", {}, false, Upgrade(kBuiltInCompare), "started application 2.1.0.7"},
                      // Sped up, the demo's 300 ms floor under its answer wait
                      // must not let it find the drive before it gives up.
                      ZirsimCase{"SlowDrive",
                                 {"--fault", "slow-drive"},
                                 false,
                                 {"[log] Resetting target.\n", "[log] ZIRBootload not found.\n"},
                                 "attached drive E",
                                 "0.02"}),
    [](const ::testing::TestParamInfo<ZirsimCase>& info) { return std::string(info.param.name); });

struct TwoDevicesCase {
    const char* name;
    const char* choice;                 // the demo's --port-choice
    std::vector<std::string> lines;     // of the demo, in this order, the last one ending its output
    std::string upgraded;               // what zirsim shows once the demo has ended
    std::vector<std::string> untouched; // what zirsim never shows
};

class DemoWithTwoDevices : public ::testing::TestWithParam<TwoDevicesCase> {};

// zirsim plays two devices in one folder, the second on COM6 and drive F;
// the demo upgrades the one its port choice names and leaves the other be.
TEST_P(DemoWithTwoDevices, UpgradesTheChosenDeviceOnly)
{
    const TwoDevicesCase& c = GetParam();
    TempDir dir;
    const fs::path host = dir / "host";
    fs::create_directories(host);
    QProcess devices;
    devices.start(JTKZ_ZIRSIM,
                  Args({"--host", host.string(), "--time-scale", "0.02", "--and", "--version", "1.0.6.0"}));
    ASSERT_TRUE(devices.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fs::exists(host / "ports") && std::distance(fs::directory_iterator(host / "ports"), {}) == 2; },
        10000));

    const std::string out =
        RunDemo(Args({"--host", host.string(), "--time-scale", kDemoScale, "--port-choice", c.choice}));
    ExpectEventLines(out, c.lines);

    std::string played;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            played += devices.readAllStandardOutput().toStdString();
            return Contains(played, c.upgraded);
        },
        10000))
        << played;
    devices.terminate();
    ASSERT_TRUE(devices.waitForFinished(10000));
    played += devices.readAllStandardOutput().toStdString();
    for (const std::string& event : c.untouched)
        EXPECT_FALSE(Contains(played, event)) << event << "\nin:\n" << played;
}

const char* const kTwoPorts = "[ports] ZIR Virtual Port (COM5) | ZIR Virtual Port (COM6)\n";

INSTANTIATE_TEST_SUITE_P(
    Choices, DemoWithTwoDevices,
    ::testing::Values(TwoDevicesCase{"PartOfTheSecondName",
                                     "COM6",
                                     {kTwoPorts, "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.6.0 ",
                                      "[log] ZIRBootload found at F:\\\n", "[log] Upgrade successful.\n[log] \n"},
                                     "[F] started application 2.1.0.7",
                                     {"[E] reset", "[E] received info request"}},
                      TwoDevicesCase{"WholeFirstName",
                                     "ZIR Virtual Port (COM5)",
                                     {kTwoPorts, "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.5.2 ",
                                      "[log] ZIRBootload found at E:\\\n", "[log] Upgrade successful.\n[log] \n"},
                                     "[E] started application 2.1.0.7",
                                     {"[F] reset", "[F] received info request"}},
                      // No such port: cancelled, so the drive path, and neither device
                      // shows a drive.
                      TwoDevicesCase{
                          "NoSuchPort",
                          "COM9",
                          {kTwoPorts, "[log] No operational Kz/Jt devices found.\n", "[log] ZIRBootload not found.\n"},
                          "[E] started application 1.0.5.2",
                          {"reset", "received info request"}}),
    [](const ::testing::TestParamInfo<TwoDevicesCase>& info) { return std::string(info.param.name); });

struct OwnDeviceCase {
    const char* name;
    std::vector<std::string> arguments;
    // In this order, the last one ending the output. A device event is
    // listed only where the program's line before it caused it: the device
    // prints on its own thread.
    std::vector<std::string> lines;
    std::vector<std::string> absent; // nowhere in the output
    const char* recorded;            // the outcome the record keeps
};

// The record's entry as the demo's output shows a command: its log lines
// and boxes, in order.
std::vector<std::string> Shown(const nlohmann::ordered_json& entry)
{
    std::vector<std::string> shown;
    for (const auto& item : entry["log"])
        shown.push_back(item.contains("box")
                            ? "[box] " + item["caption"].get<std::string>() + ": " + item["box"].get<std::string>()
                            : "[log] " + item["line"].get<std::string>());
    return shown;
}

std::vector<std::string> Shown(const std::string& out)
{
    std::vector<std::string> shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[log] ") || line.starts_with("[box] "))
            shown.push_back(line);
    return shown;
}

class DemoWithItsOwnDevice : public ::testing::TestWithParam<OwnDeviceCase> {};

// Without --host the demo plays the device itself; scaled so that a run takes
// a second or two, with the device's boots well inside the program's waits.
TEST_P(DemoWithItsOwnDevice, HeadlessRunEndsAsAnswered)
{
    const OwnDeviceCase& c = GetParam();
    TempDir records;
    QStringList arguments = Args({"--time-scale", "0.05", "--record", records.Path().string()});
    for (const std::string& a : c.arguments)
        arguments << QString::fromStdString(a);
    const std::string out = RunDemo(arguments);
    EXPECT_TRUE(out.starts_with("[device] started application 1.0.5.2\n[ports] ZIR Virtual Port (COM5)\n")) << out;
    ExpectEventLines(out, c.lines);
    for (const std::string& part : c.absent)
        EXPECT_FALSE(Contains(out, part)) << part << "\nin:\n" << out;

    // The window's command is in the record as the window showed it.
    std::string error;
    const auto entries = record::UpgradeRecord(records.Path()).Entries(error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0]["outcome"], c.recorded);
    EXPECT_EQ((*entries)[0]["program"], "jtkz-upgrader-demo");
    EXPECT_EQ(Shown((*entries)[0]), Shown(out)) << (*entries)[0].dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DemoWithItsOwnDevice,
    ::testing::Values(OwnDeviceCase{"Default",
                                    {},
                                    {"/images/KZ_2_1_0_7.BIN\n", kBuiltInCompare, "[log] Resetting target.\n",
                                     "[device] reset\n", "[log] ZIRBootload found at E:\\\n",
                                     "[log] Erasing old firmware\n", "[log] Upgrading with KZ_2_1_0_7.BIN.\n",
                                     "[device] STARTAPP.DEL deleted\n", "[log] Upgrade successful.\n[log] \n"},
                                    {"[box] ", "Retrying"},
                                    "succeeded"},
                      // No at the comparison: the command ends without a line.
                      OwnDeviceCase{
                          "AnswerNo", {"--answer", "no"}, {kBuiltInCompare}, {"[log]", "[device] reset"}, "refused"},
                      // No port chosen: the drive path, and this device has
                      // no drive attached.
                      OwnDeviceCase{"PortChoiceCancel",
                                    {"--port-choice", "cancel"},
                                    {"[log] No operational Kz/Jt devices found.\n",
                                     "[log] Searching for ZIRBootload drive(s).\n", "[log] ZIRBootload not found.\n"},
                                    {"[file]", "[compare]", "[device] received", "[device] reset"},
                                    "no-device"}),
    [](const ::testing::TestParamInfo<OwnDeviceCase>& info) { return std::string(info.param.name); });

TEST(DemoArguments, RejectsBadArgumentsWithTheUsage)
{
    const std::vector<QStringList> cases = {
        {"--host"},
        {"--host", ""},
        {"--image"},
        {"--port-choice", ""},
        {"--answer", "later"},
        {"--time-scale", "-1"},
        {"--time-scale", "fast"},
        {"--time-scale", "inf"},
        {"--time-scale", "nan"},
        {"--time-scale", "1e400"},
        {"--time-scale", "1001"},
        {"--time-scale", ""},
        {"--colour", "blue"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess demo;
        demo.start(JTKZ_DEMO, QStringList{"--headless"} + arguments);
        ASSERT_TRUE(demo.waitForFinished(30000));
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(demo.exitCode(), 2);
        EXPECT_EQ(demo.readAllStandardOutput().toStdString(), "");
        EXPECT_TRUE(demo.readAllStandardError().startsWith("usage: jtkz-upgrader-demo"));
    }
}

} // namespace
