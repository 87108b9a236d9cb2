/*
 * Runs the Upgrade command through the dialog on a simulated target whose port another process
 * already has open. The scripted answers pick the port and the image; the recorded events then
 * show that the log line naming the holder comes before the error box, and the target's record
 * shows that no byte reached it.
 */
#include "sim/ImageBuilder.h"
#include "sim/SimulatedTarget.h"
#include "support/HoldingProcess.h"
#include "support/UpgradeFixture.h"

#include <gtest/gtest.h>

namespace {

using Events = UpgradeFixture::Events;

// The first kSize bytes of the image built from kInstalled, which must be at least that long.
FirmwareInfoBlock InstalledBlock()
{
    FirmwareInfoBlock block;
    const std::vector<std::uint8_t> bytes = BuildImage(kInstalled);
    std::copy_n(bytes.begin(), FirmwareInfoBlock::kSize, block.bytes.begin());
    return block;
}

// The Upgrade command's port path when the chosen port cannot be used.
class PortPathTroubleTest : public UpgradeFixture {
protected:
    PortPathTroubleTest() : UpgradeFixture(0.05) {}
};

TEST_F(PortPathTroubleTest, PortHeldByAnotherProgramIsNamedBeforeTheBox)
{
    const SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", InstalledBlock());
    // Made after the target, whose device path it opens, and kept until the test ends so the port
    // stays held throughout.
    const HoldingProcess holder(target.DevicePath(), "ModemManager");
    ui.portAnswers = {0};
    ui.fileAnswers = {image.string()};
    dlg.OnUpgrade();
    EXPECT_EQ(Taken(), (Events{"[ports] ZIR Virtual Port (COM5)", "[file]",
                               "[log] Cannot open port " + target.DevicePath() +
                                   ": Device or resource busy. It is open in ModemManager (pid " +
                                   std::to_string(holder.Pid()) + "); quit that program and try again.",
                               "[box] JtKzUpgrader Error: Unable to obtain version information from the target."}));
    EXPECT_EQ(ui.boxes.back().style, 0x90u);
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_TRUE(target.Received().empty()) << "nothing may reach a port another program holds";
}

} // namespace
