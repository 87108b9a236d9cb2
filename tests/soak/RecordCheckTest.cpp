/*
 * Feeds hand-made runs and record entries to soak::ShownOutcomes and soak::RecordDifferences, so
 * no device or window takes part. The first test builds each run with Shown() and compares the
 * full list of outcomes. The second starts each case from Entry() and EntrysRun(), two accounts of
 * one command that agree, lets the case alter either side or the file list, and compares the first
 * difference reported. A change to one account needs its match in the other, or the case "the
 * same" fails.
 */
#include "soak/RecordCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

// The case "a line lost" spells this text out again inside its expected message, so the two change
// together.
const std::string kSuccess = "Upgrade successful.";
const std::string kFailure = "Upgrade failed. Please reset the device and try again.";

// The flags come in the order closed, refused, started, which is not the order of the struct's
// fields. The log's end is taken to equal the lines shown; a run that took lines off again must
// set `left` afterwards, as EntrysRun() does.
soak::ShownCommand Shown(Lines lines, Lines boxes = {}, bool closed = false, bool refused = false, bool started = false)
{
    soak::ShownCommand shown;
    // Copied before the next line moves `lines` away; in the other order `left` would be filled
    // from a moved-from vector.
    shown.left = lines;
    shown.lines = std::move(lines);
    shown.boxes = std::move(boxes);
    shown.closedUnderWay = closed;
    shown.refusedAtComparison = refused;
    shown.startedBeforeClose = started;
    return shown;
}

TEST(RecordCheck, OutcomeIsTheOneTheWindowShowed)
{
    // Stops midway without an outcome line, so the flags alone decide the cases that use it:
    // closed gives "closed", closed and started gives both outcomes, started alone gives none.
    const Lines worker = {"Resetting target.", "ZIRBootload found at E:", "Erasing old firmware"};
    // "ZIRBootload not found." cannot decide by itself: after "Resetting target." it means
    // "failed", here without a reset "no-device".
    const Lines noDrive = {"No operational Kz/Jt devices found.",
                           "Searching for ZIRBootload drive(s).",
                           "ZIRBootload not found.",
                           "Retrying.",
                           "ZIRBootload not found.",
                           "Aborted.",
                           ""};
    const struct {
        const char* name;
        soak::ShownCommand shown;
        Lines outcomes;
    } cases[] = {
        {"the worker's success", Shown({"Resetting target.", kSuccess, ""}), {"succeeded"}},
        {"success, then the close", Shown({"Erasing old firmware", kSuccess}, {}, true), {"succeeded"}},
        {"failure, then the close", Shown({"Erasing old firmware", kFailure}, {}, true), {"failed"}},
        {"closed in the worker", Shown(worker, {}, true), {"closed"}},
        // The worker may have taken the device's answer before the close.
        {"closed as the image ran", Shown(worker, {}, true, false, true), {"closed", "succeeded"}},
        {"the image ran, not closed", Shown(worker, {}, false, false, true), {}},
        {"closed in the comparison", Shown({}, {}, true, true), {"closed"}},
        {"the image went", Shown({"Error: Cannot access /pc/KZ.BIN file.", ""}), {"failed"}},
        {"no answer", Shown({}, {"Unable to obtain version information from the target."}), {"failed"}},
        {"No at the comparison", Shown({}, {}, false, true), {"refused"}},
        {"no drive after the reset", Shown({"Resetting target.", "ZIRBootload not found."}), {"failed"}},
        {"no device at all", Shown(noDrive), {"no-device"}},
        {"a worker that never ended", Shown(worker), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soak::ShownOutcomes(c.shown), c.outcomes) << c.name;
}

// A countdown's lines stay in the entry, each marked with the time it went.
json Entry()
{
    // The cases below edit the log by index: 1 is the countdown line, 3 the success line. Their
    // expected messages quote its counts: three lines, two of them without "until", and one box.
    return {{"id", "20261214T114500Z-1-1"},
            {"port", {{"name", "ZIR Virtual Port (COM5)"}}},
            {"log",
             {{{"at", 0.1}, {"line", "Resetting target."}},
              {{"at", 0.2}, {"line", "4"}, {"until", 0.3}},
              {{"at", 0.3}, {"box", "Upgrading device mapped to drive E:"}, {"caption", "JtKzUpgrader"}},
              {{"at", 0.4}, {"line", kSuccess}}}},
            {"outcome", "succeeded"}};
}

// The "4" was shown and taken off again, so it is in `lines` but not in `left`, matching the
// entry's line with "until".
soak::ShownCommand EntrysRun()
{
    soak::ShownCommand shown = Shown({"Resetting target.", "4", kSuccess}, {"Upgrading device mapped to drive E:"});
    shown.left = {"Resetting target.", kSuccess};
    return shown;
}

TEST(RecordCheck, EachDifferenceIsSaid)
{
    const struct {
        const char* name;
        std::function<void(std::vector<json>&, soak::ShownCommand&, std::vector<std::string>&)> change;
        // A list asks for exactly one entry with one of these outcomes; std::nullopt stands for a
        // command that reached no device, where even one entry is a difference.
        std::optional<Lines> expected;
        const char* said; // none: the record agrees
    } cases[] = {
        {"the same", [](auto&, auto&, auto&) {}, Lines{"succeeded"}, nullptr},
        {"another outcome", [](auto&, auto&, auto&) {}, Lines{"failed"},
         R"(the record's outcome is "succeeded", the run's "failed")"},
        {"a line lost", [](auto& e, auto&, auto&) { e[0]["log"].erase(3); }, Lines{"succeeded"},
         "the record's lines (2) are not those the window showed (3): at 3 the record has nothing, the window "
         "showed \"Upgrade successful.\""},
        {"a countdown line kept", [](auto& e, auto&, auto&) { e[0]["log"][1].erase("until"); }, Lines{"succeeded"},
         "the record's lines not taken off (3) are not those the log kept (2): at 2 the record has \"4\""},
        {"a box lost", [](auto&, auto& s, auto&) { s.boxes.push_back("Another box"); }, Lines{"succeeded"},
         "the record's boxes (1) are not those shown (2)"},
        {"two entries", [](auto& e, auto&, auto&) { e.push_back(Entry()); }, Lines{"succeeded"},
         "the record holds 2 entries, not 1 (succeeded, succeeded)"},
        {"no entry", [](auto& e, auto&, auto&) { e.clear(); }, Lines{"succeeded"},
         "the record holds 0 entries, not 1 ()"},
        {"an entry without a device", [](auto&, auto&, auto&) {}, std::nullopt,
         "the record holds 1 entries for a command that reached no device (succeeded)"},
        {"an entry file left", [](auto&, auto&, auto& f) { f.push_back("entry-1.jsonl"); }, Lines{"succeeded"},
         "entry-1.jsonl is left in the record's folder"},
        {"incomplete", [](auto& e, auto&, auto&) { e[0]["incomplete"] = true; }, Lines{"succeeded"},
         "the entry says it is incomplete"},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, since `change` edits them in place and would otherwise spoil
        // the cases after it.
        std::vector<json> entries = {Entry()};
        soak::ShownCommand shown = EntrysRun();
        std::vector<std::string> files;
        c.change(entries, shown, files);
        const std::vector<std::string> said = soak::RecordDifferences(shown, c.expected, entries, files);
        if (!c.said) {
            // The message is evaluated only when the check fails, so front() is never called on an
            // empty vector.
            EXPECT_TRUE(said.empty()) << c.name << ": " << said.front();
            continue;
        }
        // A lost line is also missing from the lines kept: the first says it.
        ASSERT_FALSE(said.empty()) << c.name;
        // A matching beginning is enough, so an expected text may leave out details that follow
        // it.
        EXPECT_TRUE(said[0].starts_with(c.said)) << c.name << ": " << said[0];
    }
}

} // namespace
