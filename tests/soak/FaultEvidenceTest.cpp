#include "soak/FaultEvidence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Story = std::vector<std::string>;

// A whole upgrade on the port path in which no fault showed.
const Story kPlainRun = {"[ui] [ports] ZIR Virtual Port (COM5)",
                         "[ui] [file]",
                         "[device] received info request",
                         "[ui] [compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30",
                         "[log] Resetting target.",
                         "[device] reset",
                         "[device] attached drive E",
                         "[log] Erasing old firmware",
                         "[device] FIRMWARE.BIN deleted",
                         "[log] Upgrading with KZ_2_1_0_7.BIN.",
                         "[device] FIRMWARE.BIN created",
                         "[device] STARTAPP.DEL deleted",
                         "[device] detached drive E",
                         "[device] started application 2.1.0.7",
                         "[log] Upgrade successful."};

Story With(Story story, const std::vector<std::string>& more)
{
    story.insert(story.end(), more.begin(), more.end());
    return story;
}

TEST(FaultEvidence, EachFaultHappensOnlyWhenItsLineShows)
{
    const struct {
        const char* fault;
        Story story;
        bool happened;
    } cases[] = {
        // The faults of the device's answers need a question to answer.
        {"silent", {"[ui] [ports] ZIR Virtual Port (COM5)", "[device] received info request"}, true},
        {"silent", {"[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        // The other device was asked, not the one that plays the fault.
        {"silent", {"[ui] [ports] ZIR Virtual Port (COM5)", "[second] received info request"}, false},
        {"late", {"[ui] [ports] ZIR Virtual Port (COM5)", "[device] received info request"}, true},
        {"late", {"[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        {"hang-up", kPlainRun, true},
        {"hang-up", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]"}, false},
        {"stray-byte", {"[ui] [ports] ZIR Virtual Port (COM5)", "[device] received info request"}, true},
        {"stray-byte", {"[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        {"wrong-magic", {"[ui] [ports] ZIR Virtual Port (COM5)", "[device] received info request"}, true},
        {"wrong-magic", {"[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        {"short-answer", {"[ui] [ports] ZIR Virtual Port (COM5)", "[device] received info request"}, true},
        {"short-answer", {"[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        {"no-restart", With(kPlainRun, {"[device] staying in the bootloader"}), true},
        {"no-restart", kPlainRun, false},
        {"refuses-image", With(kPlainRun, {"[device] refused to start the image"}), true},
        {"refuses-image", kPlainRun, false},
        {"copy-fails-once", With(kPlainRun, {"[user] blocks FIRMWARE.BIN"}), true},
        {"copy-fails-always", With(kPlainRun, {"[device] drive E refuses to create FIRMWARE.BIN"}), true},
        {"copy-fails-always", kPlainRun, false},
        // A line of the program's does not stand for the device's doing.
        {"copy-fails-once", With(kPlainRun, {"[log] drive E refuses to create FIRMWARE.BIN"}), false},
        {"write-protected", kPlainRun, true},
        {"write-protected", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]"}, false},
        {"slow-drive", kPlainRun, true},
        {"slow-drive", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]"}, false},
        {"drive-vanishes",
         {"[log] Upgrading with KZ_2_1_0_7.BIN.", "[user] pulls the device's cable during the copy",
          "[device] FIRMWARE.BIN created", "[device] detached drive E", "[device] power removed"},
         true},
        {"drive-vanishes", kPlainRun, false},
        // A hand held back until the device ran the image pulled no cable
        // during the copy.
        {"drive-vanishes",
         {"[log] Upgrading with KZ_2_1_0_7.BIN.", "[user] pulls the device's cable during the copy",
          "[device] STARTAPP.DEL deleted", "[device] detached drive E", "[device] started application 2.1.0.7",
          "[log] Upgrade successful.", "[device] power removed"},
         false},
        {"drive-vanishes",
         {"[log] Upgrading with KZ_2_1_0_7.BIN.", "[user] pulls the device's cable during the copy"},
         false},
        {"image-deleted", With(kPlainRun, {"[user] deletes the image"}), true},
        {"image-deleted", kPlainRun, false},
        {"image-changed", With(kPlainRun, {"[user] overwrites the image"}), true},
        {"image-changed", kPlainRun, false},
        {"answer-no", kPlainRun, true},
        {"answer-no", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]"}, false},
        {"port-cancelled", kPlainRun, true},
        {"port-cancelled", {"[log] No operational Kz/Jt devices found."}, false},
        {"close-at-random", With(kPlainRun, {"[user] closes the window"}), true},
        {"close-at-random", kPlainRun, false},
        {"close-in-dialog", {"[ui] [file]", "[user] closes the window during a dialog"}, true},
        // The run from the report: every dialog shown, none closed.
        {"close-in-dialog", kPlainRun, false},
        {"close-in-dialog", {"[ui] [file]", "[user] closes the window"}, false},
        {"second-arrives", With(kPlainRun, {"[user] plugs in another device"}), true},
        {"second-arrives", kPlainRun, false},
        {"remounts",
         With(kPlainRun, {"[device] power removed", "[device] power connected", "[device] attached drive F"}), true},
        // Power taken from a device whose drive never showed moves nothing.
        {"remounts",
         {"[device] power removed", "[device] power connected", "[device] started application 1.0.5.2"},
         false},
        {"remounts", kPlainRun, false},
        // The answering device beside the upgraded one counts once the
        // program listed its port, where it could take it for the upgraded
        // one.
        {"second-answering",
         {"[program] sees the device's port", "[program] sees the other device's port",
          "[ui] [ports] ZIR Virtual Port (COM3) ZIR Virtual Port (COM5)"},
         true},
        {"second-answering", {"[program] sees the device's port", "[ui] [ports] ZIR Virtual Port (COM5)"}, false},
        // Its own events are no listing of the program's.
        {"second-answering", {"[second] started application 1.0.9.9", "[second] received info request"}, false},
        {"second-answering", {}, false},
        // The bench itself is the fault: it cannot fail to be there.
        {"none", {}, true},
        {"no-device", {}, true},
        {"drive-only", {}, true},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(soak::KnownFault(c.fault)) << c.fault;
        const std::optional<std::string> missed = soak::MissedFault(c.fault, c.story);
        EXPECT_EQ(!missed, c.happened) << c.fault << ": " << missed.value_or("happened");
        EXPECT_NE(missed, std::optional<std::string>("")) << c.fault << " without a reason";
    }
}

// A name the judge does not know would pass as a fault that happened: a
// soak that names a fault otherwise must be told so.
TEST(FaultEvidence, KnowsOnlyTheSoaksFaults)
{
    for (const char* name : {"drive-moves", "", "Silent", "silent ", "[device] received "})
        EXPECT_FALSE(soak::KnownFault(name)) << '"' << name << '"';
}

TEST(FaultEvidence, BackAfterPowerIsWhereTheLastPowerLeftTheDevice)
{
    const struct {
        const char* what;
        Story story;
        std::optional<std::string> back;
    } cases[] = {
        {"never powered again", kPlainRun, std::nullopt},
        {"its application",
         {"[device] power removed", "[device] power connected", "[device] started application 2.1.0.7"},
         "running its application 2.1.0.7"},
        {"its drive at another letter",
         {"[device] attached drive E", "[device] power removed", "[device] power connected",
          "[device] attached drive F"},
         "with its drive at F"},
        {"its drive, after refusing the image again",
         {"[device] power connected", "[device] attached drive F", "[device] STARTAPP.DEL deleted",
          "[device] detached drive F", "[device] refused to start the image", "[device] attached drive F"},
         "with its drive at F"},
        {"still booting", {"[device] power removed", "[device] power connected"}, std::nullopt},
        {"powered off again",
         {"[device] power connected", "[device] started application 2.1.0.7", "[device] power removed"},
         std::nullopt},
        {"a drive that went",
         {"[device] power connected", "[device] attached drive E", "[device] STARTAPP.DEL deleted",
          "[device] detached drive E"},
         std::nullopt},
        // The other device's events are not the upgraded one's.
        {"the other device",
         {"[device] power removed", "[second] power connected", "[second] started application 1.0.9.9"},
         std::nullopt},
        {"the earlier power-on does not count",
         {"[device] power connected", "[device] started application 2.1.0.7", "[device] power removed",
          "[device] power connected"},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soak::BackAfterPower(c.story), c.back) << c.what;
}

// The device's end in the run from the report: the cable pulled during the
// copy, the drive back at F after the power cycle, and the device, held back
// by a loaded machine, still in its bootloader when the program looked for
// it after the start and went on to copy again.
const Story kStartedAfterTheLastLook = {"[log] Please connect power to the device again.",
                                        "[user] connects power",
                                        "[device] power connected",
                                        "[device] attached drive F",
                                        "[device] STARTAPP.DEL deleted",
                                        "[log] Upgrading with KZ_2_1_0_7.BIN.",
                                        "[device] detached drive F",
                                        "[log] Upgrade failed. Retrying.",
                                        "[device] started application 2.1.0.7",
                                        "[log] Upgrade failed. Please reset the device and try again.",
                                        "[log] "};

TEST(FaultEvidence, OnlyADeviceSeenBackAndNeverAskedWasMissed)
{
    const std::string started = "[device] started application 2.1.0.7";
    const std::string seen = "[program] sees the device's port";
    const std::string waits = "[program] waits after a frame";
    const std::string received = "[device] received info request";
    const std::string failed = "[log] Upgrade failed. Please reset the device and try again.";
    const struct {
        const char* what;
        Story story;
        bool missed;
    } cases[] = {
        {"asked, and the device saw the request", {started, seen, waits, received, failed}, false},
        {"started only after the program's last look", kStartedAfterTheLastLook, false},
        // A request that a loaded machine delivered too late, or lost with
        // the port's close, still was the program's question.
        {"asked, the request never reached the device", {started, seen, waits, failed}, false},
        {"a request the device read before the port was listed again", {started, received, seen, failed}, false},
        {"seen and never asked", {started, seen, failed}, true},
        {"seen, with a wait only before it", {started, waits, seen, failed}, true},
        {"asked only before the last start",
         {"[device] started application 1.0.5.2", seen, waits, received, "[device] reset", started, seen, failed},
         true},
        {"the other device's request", {started, seen, "[second] received info request", failed}, true},
        {"a log line is not the device's start", {"[log] started application 2.1.0.7", seen, failed}, false},
        {"never started", {"[device] attached drive F", seen, failed}, false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> missed = soak::UnaskedAfterStart(c.story);
        EXPECT_EQ(missed.has_value(), c.missed) << c.what << ": " << missed.value_or("not missed");
        EXPECT_NE(missed, std::optional<std::string>("")) << c.what << " without a reason";
    }
}

} // namespace
