#include "soak/SoakRun.h"

#include "device/TargetProtocol.h"
#include "firmware/TargetFamily.h"
#include "gui/qt/DialogBuilder.h"
#include "gui/qt/QtKelUpgraderDlg.h"
#include "host/ForwardingHost.h"
#include "record/UpgradeRecorder.h"
#include "res/DialogTemplate.h"
#include "sim/ImageBuilder.h"
#include "sim/SimulatedDevice.h"
#include "sim/SimulatedHost.h"
#include "soak/FaultEvidence.h"
#include "soak/RecordCheck.h"
#include "soak/WatchedDevice.h"
#include "support/FakeModalUi.h"
#include "support/TempDir.h"
#include "upgrade/BootloaderSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace soak {

const char* FaultName(Fault fault)
{
    static const char* const names[] = {"none",
                                        "silent",
                                        "late",
                                        "hang-up",
                                        "stray-byte",
                                        "wrong-magic",
                                        "short-answer",
                                        "no-restart",
                                        "refuses-image",
                                        "copy-fails-once",
                                        "copy-fails-always",
                                        "write-protected",
                                        "slow-drive",
                                        "drive-vanishes",
                                        "image-deleted",
                                        "image-changed",
                                        "answer-no",
                                        "port-cancelled",
                                        "drive-only",
                                        "no-device",
                                        "close-at-random",
                                        "close-in-dialog",
                                        "second-answering",
                                        "second-arrives",
                                        "remounts"};
    static_assert(std::size(names) == static_cast<std::size_t>(Fault::Count));
    return names[static_cast<std::size_t>(fault)];
}

const char* OutcomeName(Outcome outcome)
{
    static const char* const names[] = {"succeeded", "failed", "command-failed", "closed", "user-gave-up", "missed"};
    static_assert(std::size(names) == static_cast<std::size_t>(Outcome::Count));
    return names[static_cast<std::size_t>(outcome)];
}

namespace {

const ImageSpec kInstalled{{1, 0, 5, 2}, 0x1A2B, "Jan 15 2024", "10:20:30", 0x0001, 4096, true};
const ImageSpec kNewImage{{2, 1, 0, 7}, 0x5A5A, "Dec  1 2026", "09:30:00", 0x0001, 8192, true};
const ImageSpec kChangedImage{{3, 0, 0, 1}, 0x7777, "Feb  2 2027", "11:00:00", 0x0001, 12288, true};
const ImageSpec kSecondInstalled{{1, 0, 9, 9}, 0x2B2B, "Mar  3 2025", "08:00:00", 0x0001, 4096, true};

// The upgraded device's port sorts between the second device's two names.
const std::string kUpgradedPort = "ZIR Virtual Port (COM5)";
const std::string kSecondPortBefore = "ZIR Virtual Port (COM3)";
const std::string kSecondPortAfter = "ZIR Virtual Port (COM7)";

const std::string kImageName = "KZ_2_1_0_7.BIN";
const std::string kSuccessLine = "Upgrade successful.";
const std::string kFailureLine = "Upgrade failed. Please reset the device and try again.";
const std::string kRemovePower = "Please remove power from the device.";
const std::string kConnectPower = "Please connect power to the device again.";
const std::string kCopyLine = "Upgrading with ";
const std::string kAttachedDrive = "attached drive ";
const std::string kRetryLine = "Upgrade failed. Retrying.";
const std::string kEraseLine = "Erasing old firmware";
const std::string kAccessError = "Error: Cannot access ";
const std::string kAmbiguousLine = "Error: More than one new ZIR device appeared; cannot tell which one was upgraded.";

// A file of the user's on the drive beside the bootloader's own: the
// program must leave it alone.
const char* const kUserFile = "NOTES.TXT";
const std::set<std::string> kMayChange = {"FIRMWARE.BIN", "STARTAPP.DEL"};

// Real time after the user asked to close the window in which a device may
// still show a step the program had begun before (a frame on its way, a file
// being written): a few of its polls, and its file notices come at once. A
// step begun after the request shows later.
constexpr auto kInFlight = 150ms;

// Simulated time the played user waits while the program shows nothing new
// before giving up and closing the window. Every wait of the program but the
// one for a device to come back is far shorter.
constexpr auto kPatience = 120s;
// And in real time at least this: at the soaks' time scales the simulated
// patience is a second or two, which a machine busy with other builds or a
// sanitizer suite can spend on the program's next step alone. Only a run
// whose program really stalls waits this long.
constexpr auto kLeastRealPatience = 15s;

std::optional<std::vector<char>> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The other device on the bench: an application that runs all along, on
// its own port and with its own drive letter, which nobody asked to upgrade;
// or one plugged in mid-run that comes up in its bootloader, whose drive sits
// beside the upgraded device's.
enum class Second { Absent, Silent, Answering, Bootloader };

// Why the device whose drive moves at a power cycle needs one: the drive
// comes back (refused image, cable pulled during the copy) or its port does.
enum class RemountCause { NoRestart, RefusesImage, Vanishes };

// What one seed decides.
struct Draw {
    Fault fault = Fault::None;
    Second second = Second::Absent;
    bool secondBefore = false; // its port sorts before the upgraded device's
    char secondDrive = 'F';
    bool viaDrive = false;                    // a close in a dialog meets the drive path's dialogs
    std::chrono::milliseconds arriveAfter{0}; // simulated time after the copy line
    bool firstSearch = true;
    double lateness = 0;
    std::chrono::milliseconds closeAfter{0};    // simulated time from the command's start
    std::chrono::milliseconds powerOffAfter{0}; // the user's reaction to "remove power"
    std::chrono::milliseconds powerOnAfter{0};  // and to "connect power"
    std::chrono::microseconds vanishAfter{0};   // real time after the copy line
    int closeAtInteraction = 0;
    bool atCompare = false; // the image is spoiled at the comparison, else at the erase
    // A second device that arrives meets an upgraded device that waits in
    // its bootloader for the power cycle: then the newcomer's port is the
    // only new one, and it answers.
    bool arrivesAtNoRestart = false;
    RemountCause remountCause = RemountCause::NoRestart;
};

// The dialogs a run shows before its worker starts, when the device answers:
// the port list (on the drive path only when another device lists a port),
// the drive path's box, the file and the comparison.
int DialogsBeforeWorker(const Draw& d)
{
    if (!d.viaDrive)
        return 3;
    return d.second == Second::Absent ? 3 : 4;
}

Draw DrawFrom(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    Draw d;
    d.fault = static_cast<Fault>(pick(static_cast<int>(Fault::Count)));
    d.firstSearch = pick(2) == 0;
    // Real lateness as a share of the answer wait: half of them in time.
    static const double lateness[] = {0.1, 0.4, 2.0, 5.0};
    d.lateness = lateness[pick(4)];
    d.closeAfter = std::chrono::milliseconds(pick(40000));
    d.powerOffAfter = std::chrono::milliseconds(pick(2) == 0 ? 0 : pick(7000));
    d.powerOnAfter = std::chrono::milliseconds(pick(3000));
    d.vanishAfter = std::chrono::microseconds(pick(3000));
    d.closeAtInteraction = pick(4);
    d.atCompare = pick(2) == 0;
    d.second = static_cast<Second>(pick(3));
    d.secondBefore = pick(2) == 0;
    d.secondDrive = pick(2) == 0 ? 'D' : 'F';
    d.viaDrive = pick(2) == 0;
    const bool secondAnswers = pick(2) == 0;
    // Mostly while the worker waits for the upgraded device to start.
    d.arriveAfter = std::chrono::milliseconds(pick(10000));
    d.arrivesAtNoRestart = pick(2) == 0;
    d.remountCause = static_cast<RemountCause>(pick(3));
    const bool foreignDrive = pick(2) == 0;
    // An answering second device is what a program that asks the wrong port
    // takes for the upgraded one. The faults that keep the upgraded device
    // from answering meet one that answers or one that stays silent, and so
    // lead the worker into its power cycle guide as well.
    if (d.fault == Fault::SecondAnswering || d.fault == Fault::SecondArrives)
        d.second = Second::Answering;
    else if ((d.fault == Fault::NoRestart || d.fault == Fault::CopyFailsAlways) && d.second == Second::Absent)
        d.second = secondAnswers ? Second::Answering : Second::Silent;
    // A drive that came while the upgraded one was still there belongs to
    // another device, wherever the upgraded one comes back. With the cable
    // pulled during the copy, nobody may have looked at the drives between
    // the two, so the newcomer is not told apart from the one coming back.
    if (d.fault == Fault::Remounts) {
        d.secondDrive = 'D';
        if (foreignDrive && d.remountCause != RemountCause::Vanishes)
            d.second = Second::Bootloader;
    }
    // The dialog is drawn among those the run shows.
    if (d.fault == Fault::CloseInDialog)
        d.closeAtInteraction %= DialogsBeforeWorker(d);
    return d;
}

// The host as the program reaches it, telling the story what the program
// could know of the upgraded device when it knew it: each listing of the
// ports that held the device's, and each wait for an answer. The device's own
// lines may come late on a loaded machine, or never, for a request that the
// port's close discarded unread. Of the other device only its port's first
// listing counts: from then on the program could take it for the upgraded
// one.
class NotingHost final : public ForwardingHost {
public:
    NotingHost(DeviceHost& inner, std::function<void(const std::string&)> note)
        : ForwardingHost(inner), m_note(std::move(note))
    {
    }

    std::vector<HostPort> ListPorts() override
    {
        std::vector<HostPort> ports = Inner().ListPorts();
        const auto lists = [&ports](const std::string& name) {
            return std::any_of(ports.begin(), ports.end(), [&](const HostPort& p) { return p.friendlyName == name; });
        };
        if (lists(kUpgradedPort))
            m_note("[program] sees the device's port");
        if ((lists(kSecondPortBefore) || lists(kSecondPortAfter)) && !m_sawSecond.exchange(true))
            m_note("[program] sees the other device's port");
        return ports;
    }

    // The program's one plain wait follows a frame it sent.
    void Sleep(std::chrono::milliseconds duration) override
    {
        m_note("[program] waits after a frame");
        Inner().Sleep(duration);
    }

private:
    const std::function<void(const std::string&)> m_note;
    std::atomic<bool> m_sawSecond{false}; // the program lists ports from more than one thread
};

class SoakRun;
std::mutex g_currentMutex;
SoakRun* g_current = nullptr; // the run in progress, for CurrentStory()

class SoakRun {
public:
    SoakRun(std::uint64_t seed, const Settings& settings)
        : m_draw(DrawFrom(seed)), m_settings(settings), m_scale(settings.timeScale),
          m_host(m_dir.Path() / "host", m_scale, settings.answerWait)
    {
    }

    ~SoakRun()
    {
        {
            std::lock_guard lock(g_currentMutex);
            g_current = nullptr;
        }
        if (m_vanish.joinable())
            m_vanish.join();
    }

    Result Go()
    {
        {
            std::lock_guard lock(g_currentMutex);
            g_current = this;
        }
        Prepare();
        Play();
        Check();
        CheckRecord();
        m_result.fault = m_draw.fault;
        m_result.outcome = Classify();
        // A run whose fault never came counts as missed, whatever came of it.
        if (const std::optional<std::string> missed = MissedFault(FaultName(m_draw.fault), Story())) {
            m_result.missed = *missed + " (the run: " + OutcomeName(m_result.outcome) + ")";
            m_result.outcome = Outcome::Missed;
        }
        m_result.second = SecondName();
        if (!m_result.failures.empty() || m_settings.verbose)
            m_result.log = Story();
        return m_result;
    }

private:
    bool Is(Fault f) const { return m_draw.fault == f; }
    bool RemountsFor(RemountCause cause) const { return Is(Fault::Remounts) && m_draw.remountCause == cause; }
    // Where the upgraded device's drive was attached last: E, unless a power
    // cycle moved it.
    fs::path DriveRoot() const { return m_dir / "host" / "drives" / std::string(1, m_driveLetter.load()); }
    SimulatedDevice* Device() { return m_upgraded ? &m_upgraded->Device() : nullptr; }
    const SimulatedDevice* Device() const { return m_upgraded ? &m_upgraded->Device() : nullptr; }
    // The device starts in its bootloader and the user takes the drive path.
    bool ViaDrive() const { return Is(Fault::DriveOnly) || (Is(Fault::CloseInDialog) && m_draw.viaDrive); }

    std::string SecondName() const
    {
        if (m_draw.second == Second::Absent)
            return "absent";
        if (m_draw.second == Second::Bootloader)
            return std::string("arriving in its bootloader on ") + m_draw.secondDrive;
        return std::string(Is(Fault::SecondArrives) ? "arriving, " : "") +
               (m_draw.second == Second::Silent ? "silent " : "answering ") +
               (m_draw.secondBefore ? "before" : "after") + " on " + m_draw.secondDrive;
    }

    std::chrono::milliseconds Real(std::chrono::milliseconds simulated) const
    {
        return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(simulated.count()) * m_scale));
    }

    void Prepare()
    {
        g_firstSearch = m_draw.firstSearch;
        g_kz1Target = false;
        fs::create_directories(m_dir / "host");
        fs::create_directories(m_dir / "pc");
        WriteImage(m_image, kNewImage);
        m_imageBytes = ReadAll(m_image);
        m_imageTime = fs::last_write_time(m_image);
        m_expected = BuildImage(kNewImage);
        auto offered = [this] {
            std::lock_guard lock(m_mutex);
            return m_expected;
        };
        if (m_draw.second != Second::Absent)
            m_second = std::make_unique<WatchedDevice>(m_dir / "host", SecondOptions(), offered);
        // Unplugged after it ran, so that power brings back where it was:
        // its application, or its bootloader with STARTAPP.DEL.
        if (Is(Fault::SecondArrives) || m_draw.second == Second::Bootloader)
            m_second->Device().PowerOff();
        if (!Is(Fault::NoDevice))
            m_upgraded = std::make_unique<WatchedDevice>(m_dir / "host", DeviceOptions(), offered);
        // As a program starts.
        m_recorder.CloseInterrupted();
        m_dlg.SetRecorder(&m_recorder);
        PrepareUser();
    }

    SimulatedDevice::Options SecondOptions()
    {
        SimulatedDevice::Options o;
        o.friendlyName = m_draw.secondBefore ? kSecondPortBefore : kSecondPortAfter;
        o.driveLetter = m_draw.secondDrive;
        o.installed = kSecondInstalled;
        o.timeScale = m_scale;
        if (m_draw.second == Second::Bootloader)
            o.start = SimulatedDevice::Start::Bootloader;
        if (m_draw.second == Second::Silent)
            o.serial.reply = SimulatedTarget::Reply::Silent;
        o.onEvent = [this](const std::string& e) { Note("[second] " + e); };
        return o;
    }

    SimulatedDevice::Options DeviceOptions()
    {
        using Reply = SimulatedTarget::Reply;
        SimulatedDevice::Options o;
        o.installed = kInstalled;
        o.timeScale = m_scale;
        o.friendlyName = kUpgradedPort;
        o.start = ViaDrive() ? SimulatedDevice::Start::Bootloader : SimulatedDevice::Start::Application;
        // The device scales it like every delay of its own.
        o.serial.lateBy = std::chrono::milliseconds(
            static_cast<long long>(m_draw.lateness * static_cast<double>(m_settings.answerWait.count()) / m_scale));
        const std::pair<Fault, Reply> replies[] = {
            {Fault::Silent, Reply::Silent},          {Fault::Late, Reply::Late},
            {Fault::HangUp, Reply::HangUpMidAnswer}, {Fault::StrayByte, Reply::StrayByte},
            {Fault::WrongMagic, Reply::WrongMagic},  {Fault::ShortAnswer, Reply::Short}};
        for (const auto& [fault, reply] : replies)
            if (Is(fault))
                o.serial.reply = reply;
        o.faults.noRestart = Is(Fault::NoRestart) || (Is(Fault::SecondArrives) && m_draw.arrivesAtNoRestart) ||
                             RemountsFor(RemountCause::NoRestart);
        o.faults.refusesImage = Is(Fault::RefusesImage) || RemountsFor(RemountCause::RefusesImage);
        o.faults.remounts = Is(Fault::Remounts);
        o.faults.writeProtected = Is(Fault::WriteProtected);
        o.faults.slowDrive = Is(Fault::SlowDrive);
        o.onEvent = [this](const std::string& e) { OnDeviceEvent(e); };
        return o;
    }

    void PrepareUser()
    {
        m_ui.fileAnswers = {m_image.string()};
        m_ui.compareAnswers = {Is(Fault::AnswerNo) ? kIdCancel : kIdOk};
        m_ui.onEvent = [this](const std::string& e) { OnInteraction(e); };
        QObject::connect(&m_dlg, &QtKelUpgraderDlg::LogLineAdded,
                         [this](const QString& line) { OnLogLine(line.toStdString()); });
        if (Is(Fault::CloseAtRandom))
            QTimer::singleShot(Real(m_draw.closeAfter), &m_dlg, [this] { Close("closes the window"); });
    }

    // On the device's threads.
    void OnDeviceEvent(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_story.push_back("[device] " + event);
        if (!StartsWith(event, kAttachedDrive))
            return;
        m_driveLetter = event.at(kAttachedDrive.size());
        const fs::path root = DriveRoot();
        std::ofstream(root / kUserFile) << "The user's own notes.\n";
        m_snapshot.readme = ReadAll(root / "README.HTM");
        m_snapshot.notes = ReadAll(root / kUserFile);
        ++m_snapshot.attachment;
    }

    void OnInteraction(const std::string& event)
    {
        Note("[ui] " + event);
        if (StartsWith(event, "[ports]"))
            ChoosePort(m_ui.portLists.back());
        if (Is(Fault::CloseInDialog) && m_interactions++ == m_draw.closeAtInteraction)
            Close("closes the window during a dialog", event);
        if (StartsWith(event, "[compare]") && m_draw.atCompare)
            SpoilImage();
    }

    // Told before the port dialog takes its answer. The user knows the
    // device by its port's name, wherever the list puts it.
    void ChoosePort(const std::vector<std::string>& names)
    {
        const auto found = std::find(names.begin(), names.end(), kUpgradedPort);
        m_portChosen = !Is(Fault::PortCancelled) && !ViaDrive() && found != names.end();
        if (m_portChosen)
            m_ui.portAnswers = {static_cast<std::size_t>(found - names.begin())};
        else
            m_ui.portAnswers = {std::nullopt};
    }

    void OnLogLine(const std::string& line)
    {
        Note("[log] " + line);
        m_shownLines.push_back(line);
        m_quiet.start();
        CheckDrive("at \"" + line + "\"");
        if (line == kRemovePower)
            After(m_draw.powerOffAfter, [this] { Power(false); });
        else if (line == kConnectPower)
            After(m_draw.powerOnAfter, [this] { Power(true); });
        else if (line == kEraseLine && !m_draw.atCompare)
            SpoilImage();
        else if (StartsWith(line, kCopyLine))
            OnCopyLine();
        else if (line == kRetryLine && Is(Fault::CopyFailsOnce))
            Unblock();
    }

    // Called while the worker waits for the line to be shown, so whatever
    // is done here happens before its copy.
    void OnCopyLine()
    {
        if (Is(Fault::CopyFailsOnce) || Is(Fault::CopyFailsAlways))
            Block();
        if (Is(Fault::SecondArrives) && m_second && !m_secondPlugged) {
            m_secondPlugged = true;
            After(m_draw.arriveAfter, [this] {
                Note("[user] plugs in another device");
                m_second->Device().PowerOn();
            });
        }
        if (m_draw.second == Second::Bootloader && !m_secondPlugged)
            PlugInForeignDrive();
        if ((Is(Fault::DriveVanishes) || RemountsFor(RemountCause::Vanishes)) && !m_vanish.joinable() && Device()) {
            Note("[user] pulls the device's cable during the copy");
            m_vanish = std::thread([this] {
                std::this_thread::sleep_for(m_draw.vanishAfter);
                Device()->PowerOff();
            });
        }
    }

    // Returns once the newcomer's drive is listed, so that the worker sees
    // it beside the upgraded device's before that one goes.
    void PlugInForeignDrive()
    {
        m_secondPlugged = true;
        Note("[user] plugs in another device, in its bootloader");
        const std::size_t from = m_second->Device().EventCount();
        m_second->Device().PowerOn();
        const std::string attached = kAttachedDrive + m_draw.secondDrive;
        if (!m_second->Device().WaitForEvent(attached, 10s, from))
            Fail("the other device's drive did not come");
    }

    // The copy cannot create FIRMWARE.BIN while a folder of that name with a
    // file in it stands in its place.
    void Block()
    {
        const fs::path firmware = DriveRoot() / "FIRMWARE.BIN";
        std::error_code ec;
        if (fs::exists(fs::symlink_status(firmware, ec)))
            return;
        fs::create_directories(firmware, ec);
        std::ofstream blocker(firmware / "blocker");
        Note("[user] blocks FIRMWARE.BIN");
    }

    void Unblock()
    {
        const fs::path firmware = DriveRoot() / "FIRMWARE.BIN";
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(firmware, ec)))
            fs::remove_all(firmware, ec);
        Note("[user] unblocks FIRMWARE.BIN");
    }

    void SpoilImage()
    {
        if (Is(Fault::ImageDeleted)) {
            fs::remove(m_image);
            m_imageSpoiled = true;
            Note("[user] deletes the image");
        } else if (Is(Fault::ImageChanged)) {
            {
                std::lock_guard lock(m_mutex);
                m_expected = BuildImage(kChangedImage);
            }
            m_expectedVersion = "3.0.0.1";
            WriteImage(m_image, kChangedImage);
            m_imageSpoiled = true;
            Note("[user] overwrites the image");
        }
    }

    void After(std::chrono::milliseconds simulated, std::function<void()> act)
    {
        QTimer::singleShot(Real(simulated), &m_dlg, std::move(act));
    }

    void Power(bool on)
    {
        if (!Device())
            return;
        Note(on ? "[user] connects power" : "[user] removes power");
        if (on) {
            Device()->PowerOn();
        } else {
            Device()->PowerOff();
        }
    }

    // `dialog`: the dialog's event, for a close during it.
    void Close(const std::string& what, const std::string& dialog = {})
    {
        if (m_dlg.HasEnded())
            return;
        m_closedUnderWay = !Finished();
        m_closedIn = dialog;
        Note("[user] " + what);
        for (WatchedDevice* d : {m_upgraded.get(), m_second.get()})
            if (d)
                d->MarkCloseRequest();
        // Marked from the request, not from close()'s return: close() waits
        // for the worker, so a worker that ignored the stop would do all it
        // does "before" that.
        std::jthread marker([this] {
            std::this_thread::sleep_for(kInFlight);
            for (WatchedDevice* d : {m_upgraded.get(), m_second.get()})
                if (d)
                    d->MarkClose();
            Note("[user] nothing more may reach a device");
        });
        m_dlg.close();
        marker.join();
        Note("[user] the window took the close");
    }

    void Play()
    {
        m_quiet.start();
        m_dlg.show();
        m_dlg.OnUpgrade();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (Finished())
                loop.quit();
            else if (m_quiet.elapsed() >
                         std::max(Real(kPatience), std::chrono::milliseconds(kLeastRealPatience)).count() &&
                     !m_gaveUp) {
                m_gaveUp = true;
                Close("gives up waiting for the device");
            }
        });
        poll.start(1);
        if (!Finished())
            loop.exec();
        if (m_vanish.joinable())
            m_vanish.join();
    }

    bool Finished() const
    {
        if (m_dlg.WorkerRunning())
            return false;
        return m_dlg.HasEnded() || CommandsEnabled();
    }

    bool CommandsEnabled() const
    {
        return std::all_of(std::begin(kCommands), std::end(kCommands),
                           [&](int id) { return FindControl(m_dlg, id)->isEnabled(); });
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        const QListWidget* log = FindControlAs<QListWidget>(m_dlg, ControlId::kLog);
        for (int i = 0; log && i < log->count(); ++i)
            lines.push_back(log->item(i)->text().toStdString());
        return lines;
    }

    void Check()
    {
        const std::vector<std::string> lines = LogLines();
        CheckEnd(lines);
        // Before anything here asks a device: that would come after the close.
        CheckDevices();
        CheckSuccess(lines);
        CheckUnseenReturn(lines);
        CheckImage();
        CheckDrive("at the end");
    }

    void CheckEnd(const std::vector<std::string>& lines)
    {
        if (m_dlg.WorkerRunning())
            Fail("the worker still runs at the end");
        if (m_dlg.HasEnded())
            return;
        if (!CommandsEnabled())
            Fail("the four commands are not enabled at the end");
        const bool workerOrAccess = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l == kEraseLine || StartsWith(l, kAccessError);
        });
        if (workerOrAccess && (lines.empty() || !lines.back().empty()))
            Fail("the run does not end with the empty line");
    }

    void CheckSuccess(const std::vector<std::string>& lines)
    {
        const auto successes = std::count(lines.begin(), lines.end(), kSuccessLine);
        const auto failures = std::count(lines.begin(), lines.end(), kFailureLine);
        m_succeeded = successes > 0;
        m_failed = failures > 0;
        if (successes + failures > 1)
            Fail("more than one outcome line");
        CheckAmbiguity(lines);
        if (!m_succeeded)
            return;
        if (!Device()) {
            Fail("\"Upgrade successful.\" without a device");
            return;
        }
        if (Device()->Flash() != m_expected)
            Fail("\"Upgrade successful.\" but the device's flash does not hold the image");
        if (PulledAfterStart())
            return;
        if (Device()->GetMode() != SimulatedDevice::Mode::Application)
            Fail("\"Upgrade successful.\" but the device does not run its application");
        if (Is(Fault::Late))
            return;
        const std::optional<std::string> answered = Answer();
        if (!answered)
            Fail("\"Upgrade successful.\" but the device does not answer on its own port");
        else if (*answered != m_expectedVersion)
            Fail("\"Upgrade successful.\" but the device's port answers with " + *answered);
    }

    // The program waits for nothing but a device asked to come back, and
    // only until it answers or its drive is back: a user who gave up
    // elsewhere, or on a device that came back, or a failure line for a
    // device that runs the image and answers, whose port the program saw
    // after it started and never asked, means it missed the device. (An
    // answer the program asked for may come too late for its short wait on a
    // loaded machine, and one missed answer after the power cycle ends the
    // recovery: no fault. Nor is a device that a loaded machine held back in
    // its bootloader until the program had stopped looking for it.) Only a
    // worker that could not tell two new devices apart may fail the device.
    void CheckUnseenReturn(const std::vector<std::string>& lines)
    {
        if (m_gaveUp && (lines.empty() || lines.back() != kConnectPower)) {
            Fail("the user gave up: the program stalled at \"" + (lines.empty() ? "" : lines.back()) + "\"");
            return;
        }
        if (m_gaveUp) {
            const std::optional<std::string> back = BackAfterPower(Story());
            if (!back)
                return;
            if (Device()->GetMode() == SimulatedDevice::Mode::Bootloader)
                Fail("the user gave up though the device came back " + *back);
            else if (const std::optional<std::string> answered = Answer())
                Fail("the user gave up though the device came back " + *back + " and answers with " + *answered);
            return;
        }
        if (!m_failed || m_dlg.HasEnded() || !Device() ||
            std::find(lines.begin(), lines.end(), kAmbiguousLine) != lines.end())
            return;
        if (Device()->GetMode() != SimulatedDevice::Mode::Application || Device()->Flash() != m_expected)
            return;
        const std::optional<std::string> unasked = UnaskedAfterStart(Story());
        if (unasked && Answer() == m_expectedVersion)
            Fail("\"" + kFailureLine + "\" though the device runs the image and answers on its own port: " + *unasked);
    }

    // The cable meant for the copy came out only once the device ran the
    // image and had been asked (a loaded machine may hold the user's hand
    // that long): what it does now says nothing of the program's claim.
    bool PulledAfterStart()
    {
        if (!Is(Fault::DriveVanishes) && !RemountsFor(RemountCause::Vanishes))
            return false;
        const std::vector<std::string> story = Story();
        const auto power = std::find_if(story.rbegin(), story.rend(), [](const std::string& line) {
            return line == "[device] power removed" || line == "[device] power connected";
        });
        if (power == story.rend() || *power != "[device] power removed")
            return false;
        const auto started = std::find(power, story.rend(), "[device] started application " + m_expectedVersion);
        return started != story.rend() && std::find(power, started, "[device] received info request") != started;
    }

    // A worker that cannot tell the devices apart says so and claims nothing.
    void CheckAmbiguity(const std::vector<std::string>& lines)
    {
        const auto at = std::find(lines.begin(), lines.end(), kAmbiguousLine);
        if (at == lines.end())
            return;
        if (std::find(lines.begin(), lines.end(), kSuccessLine) != lines.end())
            Fail(R"("Upgrade successful." as well as ")" + kAmbiguousLine + "\"");
        const std::vector<std::string> end(at + 1, lines.end());
        if (!m_dlg.HasEnded() && end != std::vector<std::string>{kFailureLine, ""})
            Fail("\"" + kAmbiguousLine + "\" is not followed by the failure line and the empty line");
    }

    // The upgraded device's own port, whichever port the host lists first.
    // Several tries over half a second: on a loaded machine, under a
    // sanitizer, the simulated target's thread may miss a query now and then.
    std::optional<std::string> Answer()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            for (const HostPort& port : m_host.ListPorts()) {
                VersionInfo answered;
                if (port.friendlyName == kUpgradedPort && QueryTargetInfo(m_host, port.id, answered))
                    return answered.version;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    void CheckDevices()
    {
        for (WatchedDevice* d : {m_upgraded.get(), m_second.get()})
            for (const std::string& failure : d ? d->Failures() : std::vector<std::string>{})
                Fail(failure);
        if (m_second && m_second->SawEvent("reset"))
            Fail("the second device was reset though the user chose another port");
        // Nobody chose the other device's drive either.
        for (const std::string& event : m_second ? m_second->Device().Events() : std::vector<std::string>{})
            if (StartsWith(event, "FIRMWARE.BIN ") || event == "STARTAPP.DEL deleted")
                Fail("the second device's drive saw \"" + event + "\"");
    }

    void CheckImage()
    {
        const std::set<std::string> pc = Entries(m_dir / "pc");
        const std::set<std::string> expected =
            fs::exists(m_image) ? std::set<std::string>{kImageName} : std::set<std::string>{};
        if (pc != expected)
            Fail("the image's folder holds other files than the image");
        if (m_imageSpoiled)
            return;
        if (ReadAll(m_image) != m_imageBytes)
            Fail("the user's image file changed");
        else if (fs::last_write_time(m_image) != m_imageTime)
            Fail("the user's image file has a new modification time");
    }

    // Only while the drive of the latest attachment is in place: the device
    // makes it afresh at each attachment.
    void CheckDrive(const std::string& when)
    {
        if (!Device() || Device()->GetMode() != SimulatedDevice::Mode::Bootloader)
            return;
        const std::size_t before = Device()->EventCount();
        const Snapshot snapshot = TakeSnapshot();
        if (!snapshot.notes || snapshot.attachment != Attachments())
            return;
        const fs::path root = DriveRoot();
        std::string problem;
        for (const std::string& name : Entries(root))
            if (name != "README.HTM" && name != kUserFile && !kMayChange.count(name))
                problem = name + " was created on the drive";
        if (ReadAll(root / "README.HTM") != snapshot.readme)
            problem = "README.HTM on the drive changed";
        if (ReadAll(root / kUserFile) != snapshot.notes)
            problem = std::string(kUserFile) + " on the drive changed";
        if (problem.empty())
            return;
        // The device may be taking its drive away right now.
        std::this_thread::sleep_for(20ms);
        if (Device()->EventCount() == before && Device()->GetMode() == SimulatedDevice::Mode::Bootloader)
            Fail(problem + " (" + when + ")");
    }

    // The entry the command left in the record of upgrades, read once its
    // end is recorded (the worker's last step comes after the commands are
    // enabled again): one entry when the command reached a device, ending
    // as the run did, with the lines and boxes the window showed, and no
    // entry file left.
    void CheckRecord()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_dlg.LastUpgrade() == UpgradeOutcome::Running && waited.elapsed() < 30000)
            std::this_thread::sleep_for(1ms);
        if (m_dlg.LastUpgrade() == UpgradeOutcome::Running) {
            Fail("the command's end was never recorded");
            return;
        }
        ShownCommand shown;
        shown.lines = m_shownLines;
        shown.left = LogLines();
        for (const FakeModalUi::Box& box : m_ui.boxes)
            shown.boxes.push_back(box.text);
        shown.refusedAtComparison = Is(Fault::AnswerNo) && !m_ui.comparisons.empty();
        shown.closedUnderWay = m_closedUnderWay;
        shown.startedBeforeClose = StartedBeforeClose();
        // The command reaches a device once a port and an image were chosen,
        // or as it takes the drive path.
        const bool closedBefore = StartsWith(m_closedIn, "[ports]") || (m_portChosen && m_closedIn == "[file]");
        std::optional<std::vector<std::string>> outcomes;
        if (!closedBefore) {
            outcomes = ShownOutcomes(shown);
            if (outcomes->empty())
                Fail("the run shows no outcome to find in the record");
        }
        std::vector<std::string> entryFiles;
        for (const std::string& name : Entries(m_recordDir))
            if (StartsWith(name, record::kEntryFilePrefix))
                entryFiles.push_back(name);
        std::string error;
        const std::optional<std::vector<nlohmann::ordered_json>> entries =
            record::UpgradeRecord(m_recordDir).Entries(error);
        if (!entries) {
            Fail("the record cannot be read: " + error);
            return;
        }
        for (const std::string& difference : RecordDifferences(shown, outcomes, *entries, entryFiles))
            Fail(difference);
        std::lock_guard lock(m_mutex);
        for (const std::string& trouble : m_recordTroubles)
            m_result.failures.push_back("the record could not be kept: " + trouble);
    }

    // The upgraded device started the image before the user asked to close
    // the window, and was asked afterwards by a step then under way.
    bool StartedBeforeClose()
    {
        const std::vector<std::string> story = Story();
        const auto asked = std::find_if(story.begin(), story.end(), [](const std::string& line) {
            return StartsWith(line, "[user] closes the window") || StartsWith(line, "[user] gives up");
        });
        const auto close = std::find(asked, story.end(), "[user] nothing more may reach a device");
        const auto started = std::find(story.begin(), asked, "[device] started application " + m_expectedVersion);
        return started != close && std::find(started, close, "[device] received info request") != close;
    }

    struct Snapshot {
        std::optional<std::vector<char>> readme;
        std::optional<std::vector<char>> notes;
        int attachment = 0;
    };

    Snapshot TakeSnapshot()
    {
        std::lock_guard lock(m_mutex);
        return m_snapshot;
    }

    int Attachments() const
    {
        const std::vector<std::string> events = Device()->Events();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [](const std::string& e) { return StartsWith(e, "attached drive"); }));
    }

    Outcome Classify() const
    {
        if (m_gaveUp)
            return Outcome::GaveUp;
        if (m_dlg.HasEnded())
            return Outcome::Closed;
        if (m_succeeded)
            return Outcome::Succeeded;
        if (m_failed)
            return Outcome::Failed;
        return Outcome::CommandFailed;
    }

    void Note(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_story.push_back(line);
    }

    void Fail(const std::string& what) { m_result.failures.push_back(what); }

public:
    std::vector<std::string> Story()
    {
        std::lock_guard lock(m_mutex);
        return m_story;
    }

private:
    static constexpr int kCommands[] = {ControlId::kOpen, ControlId::kUpgrade, ControlId::kHelp, ControlId::kOk};

    const Draw m_draw;
    const Settings m_settings;
    const double m_scale;
    TempDir m_dir;
    const fs::path m_image = m_dir / "pc" / kImageName;
    std::optional<std::vector<char>> m_imageBytes;
    fs::file_time_type m_imageTime;
    std::vector<std::uint8_t> m_expected;
    bool m_imageSpoiled = false;

    std::mutex m_mutex; // the device's threads write the story and the snapshot
    std::atomic<char> m_driveLetter{'E'};
    std::vector<std::string> m_story;
    Snapshot m_snapshot;
    std::string m_expectedVersion = "2.1.0.7";
    // After what their events write to.
    std::unique_ptr<WatchedDevice> m_second;
    std::unique_ptr<WatchedDevice> m_upgraded;
    SimulatedHost m_host; // the soak's own questions go here, past the story
    NotingHost m_programHost{m_host, [this](const std::string& line) { Note(line); }};
    FakeModalUi m_ui;
    // Each run's own record, which outlives the window as a program's does.
    const fs::path m_recordDir = m_dir / "record";
    std::vector<std::string> m_recordTroubles; // under m_mutex: the worker's thread tells them too
    record::UpgradeRecorder m_recorder{m_recordDir, "upgrade_soak", "soak", [this](const std::string& trouble) {
                                           std::lock_guard lock(m_mutex);
                                           m_recordTroubles.push_back(trouble);
                                       }};
    QtKelUpgraderDlg m_dlg{m_programHost, m_ui};
    std::thread m_vanish;

    int m_interactions = 0;
    bool m_secondPlugged = false;
    bool m_portChosen = false;
    std::vector<std::string> m_shownLines; // every line the log showed, in order
    bool m_closedUnderWay = false;
    std::string m_closedIn; // the dialog's event, for a close during one
    QElapsedTimer m_quiet;  // since the log last changed
    bool m_gaveUp = false;
    bool m_succeeded = false;
    bool m_failed = false;

    Result m_result;
};

} // namespace

Fault FaultOf(std::uint64_t seed)
{
    return DrawFrom(seed).fault;
}

std::vector<std::string> CurrentStory()
{
    std::lock_guard lock(g_currentMutex);
    return g_current ? g_current->Story() : std::vector<std::string>{};
}

Result RunOnce(std::uint64_t seed, const Settings& settings)
{
    return SoakRun(seed, settings).Go();
}

} // namespace soak
