// The bench window's rows: which may be checked for an image and why not,
// what a new listing keeps, how a run moves a row, and what the question,
// the summary and an assistive technology read.
#include "benchwindow/BenchTable.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

ListedDevice Port(const std::string& name, std::optional<bool> kz1, const std::string& location = {})
{
    ListedDevice d;
    d.device.name = name;
    d.device.path = "/dev/" + name;
    d.device.answered = kz1.has_value();
    d.device.kz1 = kz1;
    d.device.info = {"1.0.5.2", "0x1A2B", "Jan 15 2024 10:20:30"};
    d.location = location;
    return d;
}

BenchImage Image(bool kz1)
{
    return {"/images/KZ_2_1_0_7.BIN", "KZ_2_1_0_7.BIN", {"2.1.0.7", "0x1A2B", "Jan 15 2024 10:20:30"}, kz1};
}

BenchDevice Found(std::size_t index, const ListedDevice& d)
{
    return {index, d.device, true, d.location};
}

TEST(BenchTable, AnImageChecksItsFamilyAndSaysWhyNotTheOthers)
{
    struct Case {
        const char* name;
        bool imageKz1;
        std::optional<bool> deviceKz1;
        bool checked;
        const char* reason;
    };
    const Case cases[] = {
        {"same family", false, false, true, ""},
        {"KZ1 device, other image", false, true, false, "KZ1 takes its own firmware"},
        {"other device, KZ1 image", true, false, false, "Only KZ1 takes KZ1 firmware"},
        {"KZ1 both", true, true, true, ""},
        {"silent device: tried, as --all tries it", false, std::nullopt, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenchTable table;
        table.List({Port("A", c.deviceKz1)});
        EXPECT_FALSE(table.Rows()[0].checked) << "nothing is checked before an image is chosen";
        EXPECT_FALSE(table.SetChecked(0, true));
        table.SetImage(Image(c.imageKz1));
        EXPECT_EQ(table.Rows()[0].checked, c.checked);
        EXPECT_EQ(table.Rows()[0].reason, c.reason);
        EXPECT_EQ(table.SetChecked(0, true), c.checked);
        EXPECT_EQ(table.CheckedCount(), c.checked ? 1u : 0u);
    }
}

// The image beside the rows names everything the comparison of one
// upgrade shows, and what is said on its choice counts the rows it checked.
TEST(BenchTable, TheChosenImageIsShownWholeAndSaidWithTheRowsItChecked)
{
    BenchTable table;
    table.List({Port("A", false), Port("B", false), Port("K", true)});
    EXPECT_EQ(table.ImageText(), "No image chosen.");
    table.SetImage(Image(false));
    EXPECT_EQ(table.ImageText(),
              "KZ_2_1_0_7.BIN: version 2.1.0.7, CRC 0x1A2B, Jan 15 2024 10:20:30, for KZ or JT devices");
    EXPECT_EQ(table.ImageChosenText(), table.ImageText() + ". 2 devices checked.");
    table.SetImage(Image(true));
    EXPECT_EQ(table.ImageChosenText(),
              "KZ_2_1_0_7.BIN: version 2.1.0.7, CRC 0x1A2B, Jan 15 2024 10:20:30, for KZ1 devices. 1 device checked.");
}

TEST(BenchTable, AListingKeepsTheRowsStillThereAndTheirChecks)
{
    BenchTable table;
    table.SetImage(Image(false));
    EXPECT_TRUE(table.List({Port("A", false), Port("B", false)}));
    ASSERT_TRUE(table.SetChecked(0, false));
    EXPECT_FALSE(table.List({Port("A", false), Port("B", false)})) << "nothing changed";

    EXPECT_TRUE(table.List({Port("A", false), Port("C", false)}));
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[0].listed.device.name, "A");
    EXPECT_FALSE(table.Rows()[0].checked) << "the user's choice stays";
    EXPECT_EQ(table.Rows()[1].listed.device.name, "C");
    EXPECT_TRUE(table.Rows()[1].checked) << "a new device of the image's family is checked";

    // A device that answers now and turns out a KZ1 loses its check.
    EXPECT_TRUE(table.List({Port("A", false), Port("C", true)}));
    EXPECT_FALSE(table.Rows()[1].checked);
    EXPECT_EQ(table.Rows()[1].reason, "KZ1 takes its own firmware");
}

// A device that went to its bootloader shows by its drive in the same row,
// with what its upgrade showed, where the host tells both places; where it
// cannot, its drive is another row.
TEST(BenchTable, ADeviceMovingToItsDriveKeepsItsRowWhereItsPlaceIsKnown)
{
    for (const std::string location : {"usb1/1-2", ""}) {
        SCOPED_TRACE(location);
        BenchTable table;
        table.SetImage(Image(false));
        table.List({Port("A", false, location)});
        table.BeginRun();
        table.Found(Found(0, table.Rows()[0].listed));
        table.Outcome(0, {"A", {}, {}, BenchOutcome::Interrupted});
        table.EndRun({{"A", {}, {}, BenchOutcome::Interrupted}});

        ListedDevice drive = Port("E:\\", false, location);
        drive.device.reach = AttachedDevice::Reach::Drive;
        drive.device.path = "/media/ZIRBootload";
        EXPECT_TRUE(table.List({drive}));
        ASSERT_EQ(table.Rows().size(), 1u);
        EXPECT_EQ(table.Rows()[0].listed.device.name, "E:\\");
        EXPECT_EQ(table.Rows()[0].outcome.has_value(), !location.empty());
    }
}

// A row follows the copy of its own device: progress over the steps, the
// power cycle's request naming the device, and its lines alone.
TEST(BenchTable, ARunMovesEachRowByItsOwnCopy)
{
    BenchTable table;
    table.SetImage(Image(false));
    table.List({Port("A", false, "usb1/1-2"), Port("B", false, "usb1/1-3")});
    table.BeginRun();
    EXPECT_TRUE(table.Running());
    // The bench's order need not be the listing's.
    table.Found(Found(0, table.Rows()[1].listed));
    table.Found(Found(1, table.Rows()[0].listed));

    const std::vector<std::tuple<std::string, int, std::string>> steps{
        {"Resetting target.", 10, ""},
        {"ZIRBootload found at E:\\", 30, ""},
        {"Erasing old firmware", 40, ""},
        {"Upgrading with KZ_2_1_0_7.BIN.", 55, ""},
        {"Please remove power from the device.", 70, "Remove power from A at usb1/1-2."},
        {"Thank you... Please wait (4)", 75, "Power is off at A at usb1/1-2: please wait (4)"},
        {"Thank you... Please wait (1)", 90, "Power is off at A at usb1/1-2: please wait (1)"},
        {"Please connect power to the device again.", 95, "Connect power to A at usb1/1-2 again."},
        {"Upgrade successful.", 100, ""},
    };
    table.State(1, BenchState::WaitingForPower);
    for (const auto& [line, progress, request] : steps) {
        SCOPED_TRACE(line);
        if (line == "Upgrade successful.")
            table.State(1, BenchState::Copying);
        table.Line(1, line);
        EXPECT_EQ(table.Rows()[0].progress, progress);
        EXPECT_EQ(table.Rows()[0].request, request);
    }
    EXPECT_EQ(table.Rows()[0].lines.size(), steps.size());
    EXPECT_TRUE(table.Rows()[1].lines.empty()) << "B's row shows none of A's lines";

    table.Line(std::nullopt, "E:\\: was the drive of B");
    EXPECT_EQ(table.BenchLines(), Lines{"E:\\: was the drive of B"});

    table.Outcome(1, {"A", "1.0.5.2", "2.1.0.7", BenchOutcome::Succeeded});
    table.Outcome(0, {"B", "1.0.5.2", std::nullopt, BenchOutcome::Failed});
    EXPECT_FALSE(table.SetChecked(0, false)) << "no check changes while the bench runs";
    table.EndRun({{"B", {}, {}, BenchOutcome::Failed},
                  {"A", {}, {}, BenchOutcome::Succeeded},
                  {"C", {}, {}, BenchOutcome::Skipped},
                  {"D", {}, {}, BenchOutcome::Succeeded}});
    EXPECT_FALSE(table.Running());
    EXPECT_EQ(table.Summary(), "Bench done: 2 succeeded, 1 failed, 1 skipped (other family).");
    EXPECT_EQ(table.Rows()[0].outcome, BenchOutcome::Succeeded);
    EXPECT_EQ(table.Rows()[1].outcome, BenchOutcome::Failed);

    // The next run forgets what the last one showed.
    table.BeginRun();
    EXPECT_TRUE(table.Rows()[0].lines.empty());
    EXPECT_EQ(table.Rows()[0].progress, 0);
    EXPECT_FALSE(table.Rows()[0].outcome);
    EXPECT_TRUE(table.Summary().empty());
}

// A KZ1 the window left alone ends "skipped" for its family, also when the
// bench's own survey did not hear it answer and knew only that it was not
// chosen; a device the user unchecked ends "not chosen".
TEST(BenchTable, ARowLeftAloneForItsFamilyIsSkippedForIt)
{
    BenchTable table;
    table.List({Port("A", false), Port("K", true), Port("U", false)});
    table.SetImage(Image(false));
    table.SetChecked(2, false);
    table.BeginRun();
    for (std::size_t i = 0; i < 3; ++i)
        table.Found(Found(i, table.Rows()[i].listed));
    table.Outcome(0, {"A", {}, {}, BenchOutcome::Succeeded});
    table.Outcome(1, {"K", {}, {}, BenchOutcome::NotChosen});
    table.Outcome(2, {"U", {}, {}, BenchOutcome::NotChosen});
    table.EndRun({{"A", {}, {}, BenchOutcome::Succeeded},
                  {"K", {}, {}, BenchOutcome::NotChosen},
                  {"U", {}, {}, BenchOutcome::NotChosen}});
    EXPECT_EQ(table.Rows()[1].outcome, BenchOutcome::Skipped);
    EXPECT_EQ(table.Rows()[2].outcome, BenchOutcome::NotChosen);
    EXPECT_EQ(table.Summary(), "Bench done: 1 succeeded, 1 skipped (other family), 1 not chosen.");
}

TEST(BenchTable, TheQuestionNamesEachCheckedDeviceBeforeAndAfter)
{
    BenchTable table;
    table.List({Port("A", false, "usb1/1-2"), Port("B", std::nullopt), Port("K", true)});
    table.SetImage(Image(false));
    EXPECT_EQ(table.ConfirmationText(), "Upgrade 2 devices with KZ_2_1_0_7.BIN?\n"
                                        "\nA at usb1/1-2: 1.0.5.2 \u2192 2.1.0.7"
                                        "\nB: unknown version \u2192 2.1.0.7");
    table.SetChecked(1, false);
    EXPECT_TRUE(table.ConfirmationText().starts_with("Upgrade 1 device with")) << table.ConfirmationText();
}

TEST(BenchTable, ARowReadsAsItsColumnsAndItsState)
{
    BenchTable table;
    table.List({Port("A", false, "usb1/1-2"), Port("K", true)});
    table.SetImage(Image(false));
    EXPECT_EQ(table.RowText(0), "A, at usb1/1-2, KZ or JT, version 1.0.5.2, checked");
    EXPECT_EQ(table.RowText(1), "K, location unknown, KZ1, version 1.0.5.2, not checked: KZ1 takes its own firmware");
    table.BeginRun();
    table.Found(Found(0, table.Rows()[0].listed));
    table.State(0, BenchState::WaitingForPower);
    table.Line(0, "Please remove power from the device.");
    EXPECT_EQ(table.RowText(0), "A, at usb1/1-2, KZ or JT, version 1.0.5.2, checked, waiting for power, 70%. "
                                "Remove power from A at usb1/1-2.");
    table.Outcome(0, {"A", {}, {}, BenchOutcome::Interrupted});
    EXPECT_EQ(table.RowText(0), "A, at usb1/1-2, KZ or JT, version 1.0.5.2, checked, interrupted");
}

} // namespace
