#pragma once

#include "firmware/TargetFamily.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "support/FakeModalUi.h"
#include "support/RecordingHost.h"
#include "support/TempDir.h"
#include "upgrade/BootloaderSearch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

// The main window and its Upgrade command against a host directory that
// simulated devices fill. The clock records every wait and sleeps a fraction
// of it for real; the wait for a target's answer at least 300 ms: a real
// target has 100 ms to answer, and a simulated one on threads of its own
// needs more than that on a loaded machine running a sanitizer build.
// Everything the user sees lands in one journal, in order: "[log] TEXT", "[log-remove]",
// "[box] CAPTION: TEXT", "[ports] ...", "[file]", "[compare] ...", and
// "[sleep N]" for waits of a second or more.
// The image the user picks, and the firmware the device has at the start.
inline const ImageSpec kNewImage{{2, 1, 0, 7}, 0x5A5A, "Dec  1 2026", "09:30:00", 0x0001, 8192, true};
inline const ImageSpec kInstalled{{1, 0, 5, 2}, 0x1A2B, "Jan 15 2024", "10:20:30", 0x0001, 4096, true};

class UpgradeFixture : public ::testing::Test {
public:
    using Events = std::vector<std::string>;

protected:
    explicit UpgradeFixture(double realTimeScale) : m_realTimeScale(realTimeScale) {}

    void SetUp() override
    {
        using namespace std::chrono_literals;
        g_firstSearch = true;
        g_kz1Target = false;
        host.UseDirectory(dir.Path());
        host.SetRealTimeScale(m_realTimeScale, 300ms);
        host.OnSleep([this](std::chrono::milliseconds d) {
            if (d >= std::chrono::seconds(1))
                Add("[sleep " + std::to_string(d.count()) + "]");
            if (onSleep)
                onSleep(d);
        });
        ui.onEvent = [this](const std::string& e) { Add(e); };
        std::filesystem::create_directories(dir / "pc");
        ASSERT_TRUE(WriteImage(image, kNewImage));
        imageTime = std::filesystem::last_write_time(image);
        QObject::connect(&dlg, &QtKelUpgraderDlg::LogLineAdded, [this](const QString& t) {
            Add("[log] " + t.toStdString());
            if (onLine)
                onLine(t.toStdString());
        });
        QObject::connect(&dlg, &QtKelUpgraderDlg::LogLineRemoved, [this] { Add("[log-remove]"); });
        dlg.show();
    }
    void TearDown() override
    {
        g_firstSearch = true;
        g_kz1Target = false;
    }

    void Add(const std::string& e)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    Events Taken()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The log lines and boxes of the command, as the user saw them.
    Events Shown()
    {
        Events shown;
        for (const std::string& e : Taken())
            if (e.starts_with("[log] ") || e.starts_with("[box] "))
                shown.push_back(e);
        return shown;
    }
    // A record entry's log in the words of Shown().
    static Events Journal(const nlohmann::ordered_json& entry)
    {
        Events items;
        for (const nlohmann::ordered_json& item : entry["log"]) {
            if (item.contains("line"))
                items.push_back("[log] " + item["line"].get<std::string>());
            else
                items.push_back("[box] " + item["caption"].get<std::string>() + ": " + item["box"].get<std::string>());
        }
        return items;
    }
    Events LogLines()
    {
        Events lines;
        for (const std::string& e : Taken())
            if (e.rfind("[log] ", 0) == 0)
                lines.push_back(e.substr(6));
        return lines;
    }

    bool CommandsEnabled() const { return CountEnabled() == std::size(kCommands); }
    bool CommandsDisabled() const { return CountEnabled() == 0; }

    TempDir dir;
    std::filesystem::path image = dir / "pc" / "KZ_2_1_0_7.BIN";
    std::filesystem::file_time_type imageTime;
    RecordingHost host;
    FakeModalUi ui;
    QtKelUpgraderDlg dlg{host, ui};
    std::function<void(std::chrono::milliseconds)> onSleep; // on every wait, any thread
    std::function<void(const std::string&)> onLine;         // on every log line, UI thread

private:
    static constexpr int kCommands[] = {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk};

    std::size_t CountEnabled() const
    {
        return static_cast<std::size_t>(std::count_if(std::begin(kCommands), std::end(kCommands),
                                                      [&](int id) { return FindControl(dlg, id)->isEnabled(); }));
    }

    double m_realTimeScale;
    std::mutex m_mutex;
    Events m_events;
};
