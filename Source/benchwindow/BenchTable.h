#pragma once

#include "bench/AttachedDevices.h"
#include "bench/BenchObserver.h"
#include "bench/BenchOutcome.h"
#include "bench/BenchState.h"
#include "firmware/VersionInfo.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The image chosen for the bench.
struct BenchImage {
    std::string path;
    std::string fileName;
    VersionInfo info;
    bool kz1 = false;
};

// A device the bench window shows while nothing runs: what the survey found
// and its place on the USB tree.
struct ListedDevice {
    AttachedDevice device;
    std::string location;
};

// One row of the bench window.
struct BenchRow {
    ListedDevice listed;
    bool checked = false;
    std::string reason;              // why the image chosen is not for it; empty when it is
    std::optional<BenchState> state; // none until an upgrade took it
    int progress = 0;                // 0 to 100 over the upgrade's steps
    std::string request;             // what the user is asked to do for it now
    std::vector<std::string> lines;  // its copy's lines, as the console prints them
    std::optional<BenchOutcome> outcome;
};

// The bench window's rows, image and run, on the window's thread only: the
// front-ends show it, the session changes it.
class BenchTable {
public:
    // The devices listed now, in the survey's order: rows of devices still
    // there keep their check and what their last upgrade showed; those gone
    // go. True when the rows changed.
    bool List(const std::vector<ListedDevice>& devices);

    // A new image checks every row of its family and no other.
    void SetImage(const BenchImage& image);
    const std::optional<BenchImage>& Image() const { return m_image; }

    // False when the row cannot be checked (no image, the other family, or
    // running).
    bool SetChecked(std::size_t row, bool checked);
    // Whether a row may be checked for the image chosen.
    bool Checkable(const BenchRow& row) const { return m_image && row.reason.empty(); }

    const std::vector<BenchRow>& Rows() const { return m_rows; }
    // How many listings the table took: none before the first has come.
    int Listings() const { return m_listings; }
    std::size_t CheckedCount() const;

    // The run. Every row forgets its last upgrade; the bench then names its
    // devices by their index, which Found ties to a row.
    void BeginRun();
    void Found(const BenchDevice& device);
    // The row of the bench's device `index`; none for a drive no device owns.
    std::optional<std::size_t> RowOf(std::optional<std::size_t> index) const;
    void Line(std::optional<std::size_t> index, const std::string& text);
    void State(std::size_t index, BenchState state);
    void Outcome(std::size_t index, const BenchResult& result);
    void EndRun(const std::vector<BenchResult>& results);
    bool Running() const { return m_running; }
    const std::vector<std::string>& BenchLines() const { return m_benchLines; }
    void BenchLine(const std::string& text) { m_benchLines.push_back(text); }

    // The image beside the rows: its file, version, CRC, timestamp and
    // family, or that none is chosen.
    std::string ImageText() const;
    // Said once an image is chosen: the image, and how many rows it checked.
    std::string ImageChosenText() const;
    // The one question before the run, naming each checked device.
    std::string ConfirmationText() const;
    // The outcomes' words, after the run; empty before.
    const std::string& Summary() const { return m_summary; }
    // What an assistive technology reads for a row: its name, place,
    // family, version, check and state.
    std::string RowText(std::size_t row) const;

private:
    void Recheck(BenchRow& row) const;
    BenchOutcome Shown(std::size_t index, BenchOutcome outcome) const;

    std::vector<BenchRow> m_rows;
    std::optional<BenchImage> m_image;
    std::vector<std::optional<std::size_t>> m_rowOfIndex;
    std::vector<std::string> m_benchLines;
    std::string m_summary;
    bool m_running = false;
    int m_listings = 0;
};

// "KZ1", "KZ or JT", or "unknown" for a device that did not answer.
std::string FamilyText(std::optional<bool> kz1);
// Why a device of the family `kz1` is left alone by `image`; empty when it is not.
std::string FamilyReason(std::optional<bool> kz1, const BenchImage& image);
// A step's share of an upgrade, as the row's bar shows it: `line` moves it
// on from `progress`, or leaves it.
int ProgressAfter(int progress, const std::string& line);
