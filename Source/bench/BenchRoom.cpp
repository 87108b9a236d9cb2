#include "bench/BenchRoom.h"

#include "bench/JsonReader.h"
#include "firmware/ImageFile.h"
#include "host/TextConversion.h"
#include "upgrade/BootloaderSearch.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

namespace {

// How long the bench waits for a copy's output before it looks at the
// stop flag again.
constexpr int kPollMs = 50;

// Before a copy that would not start is started again.
constexpr std::chrono::milliseconds kStartRetryPause{500};

// What a copy says when no bootloader drive showed up where it looked.
constexpr char kDriveNotFound[] = "ZIRBootload not found.";

struct Member {
    std::optional<std::size_t> index; // none for a drive no device is known to own
    AttachedDevice device;
    std::string location; // its own place on the USB tree; empty: runs alone
    BenchResult result;
    bool planned = false;       // of the image's family, or unknown: upgraded
    std::string drive;          // a bootloader drive to upgrade it by instead
    bool driveNotFound = false; // its copy found no bootloader drive
    bool settled = false;       // its outcome was told
};

// What every step needs: the settings, whom to tell, and when to stop.
struct Bench {
    DeviceHost& host;
    const BenchSettings& settings;
    BenchObserver& observer;
    const std::atomic<bool>& stop;

    BenchSource Source(const Member& m) const { return {m.device.name, m.index}; }
    void Note(const Member& m, const std::string& text) const { observer.DeviceNote(Source(m), text); }
    void State(const Member& m, BenchState state) const
    {
        if (m.index)
            observer.StateChanged(*m.index, state);
    }
};

std::optional<std::string> Known(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

BenchState FinalState(BenchOutcome outcome)
{
    switch (outcome) {
    case BenchOutcome::Succeeded:
        return BenchState::Succeeded;
    case BenchOutcome::Failed:
        return BenchState::Failed;
    case BenchOutcome::Refused:
    case BenchOutcome::Skipped:
    case BenchOutcome::Interrupted:
    case BenchOutcome::NotChosen:
    case BenchOutcome::NoDriveLetter:
        break;
    }
    return BenchState::NotUpgraded;
}

// Tells a member's outcome once nothing more will change it.
void Settle(const Bench& bench, Member& m)
{
    if (m.settled || !m.index)
        return;
    m.settled = true;
    bench.State(m, FinalState(m.result.outcome));
    bench.observer.Outcome(*m.index, m.result);
}

std::unique_ptr<ChildProcess> StartCopyOf(const BenchSettings& settings, const std::vector<std::string>& arguments,
                                          std::string& error)
{
    return settings.startCopy ? settings.startCopy(arguments, error)
                              : StartChildProcess(settings.program, arguments, error);
}

void WaitForCopies(const BenchSettings& settings, const std::vector<ChildProcess*>& copies)
{
    if (settings.waitForCopies)
        settings.waitForCopies(copies, kPollMs);
    else
        WaitForChildOutput(copies, kPollMs);
}

const AttachedDevice* KnownAnswer(const BenchSettings& settings, const AttachedDevice& d)
{
    for (const AttachedDevice& k : settings.known)
        if (k.answered && k.path == d.path && k.name == d.name && k.reach == d.reach)
            return &k;
    return nullptr;
}

// Every attached device with what it tells: the ones a window already
// heard answer as they answered it, the others asked side by side.
std::vector<AttachedDevice> AskDevices(const Bench& bench)
{
    std::vector<AttachedDevice> devices = FindAttachedDevices(bench.host);
    std::vector<AttachedDevice> unknown;
    std::vector<std::size_t> unknownAt;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (const AttachedDevice* k = KnownAnswer(bench.settings, devices[i])) {
            devices[i] = *k;
        } else {
            unknown.push_back(devices[i]);
            unknownAt.push_back(i);
        }
    }
    ReadDevicesSideBySide(bench.host, unknown, bench.settings.hostArgs,
                          [&](const std::vector<std::string>& arguments, std::string& error) {
                              return StartCopyOf(bench.settings, arguments, error);
                          });
    for (std::size_t j = 0; j < unknown.size(); ++j)
        devices[unknownAt[j]] = std::move(unknown[j]);
    return devices;
}

// Every device, asked as the window program asks it, with the place it
// may be upgraded by: a location that no other device shares.
std::vector<Member> Survey(const Bench& bench, std::optional<std::uint16_t> family)
{
    std::vector<Member> members;
    const std::vector<HostDrive> drives = bench.host.ListDrives();
    std::map<std::string, int> seen;
    std::vector<AttachedDevice> devices = AskDevices(bench);
    for (AttachedDevice& d : devices) {
        Member m;
        m.index = members.size();
        m.location = DeviceLocation(bench.host, d, drives);
        if (!m.location.empty())
            ++seen[m.location];
        // A device that does not answer is tried: its own upgrade refuses
        // or fails it with the window program's lines.
        m.planned = !d.kz1 || FamilyRefusal(*d.kz1, family).empty();
        m.result.device = d.name;
        if (d.answered)
            m.result.oldVersion = Known(d.info.version);
        m.result.outcome = m.planned ? BenchOutcome::Failed : BenchOutcome::Skipped;
        if (m.planned && bench.settings.chosen && !bench.settings.chosen(d, m.location)) {
            m.planned = false;
            m.result.outcome = BenchOutcome::NotChosen;
        }
        m.device = std::move(d);
        members.push_back(std::move(m));
    }
    for (Member& m : members)
        if (!m.location.empty() && seen[m.location] > 1)
            m.location.clear();
    return members;
}

// One copy of the program at work on one device, its output cut into lines.
class Copy {
public:
    Copy(Member& member, std::unique_ptr<ChildProcess> child, const Bench& bench)
        : m_member(member), m_child(std::move(child)), m_bench(bench)
    {
        m_bench.State(m_member, BenchState::Starting);
    }

    ChildProcess* Child() { return m_child.get(); }
    Member& Of() { return m_member; }
    bool Open() const { return m_open; }

    // Whether a stream is still open.
    bool Read()
    {
        std::string out;
        std::string err;
        m_open = m_child->Read(0, out, err);
        Take(m_outBuffer, out, false);
        Take(m_errBuffer, err, true);
        return m_open;
    }

    void Interrupt() { m_child->Interrupt(); }

    // A copy that outlived its time to stop ends here, killed.
    void Kill()
    {
        m_child.reset();
        m_open = false;
        m_member.result.outcome = BenchOutcome::Failed;
        m_bench.Note(m_member, "the upgrade did not end when asked to stop: killed");
    }

    // Once both streams have ended: what the copy said of its upgrade.
    void Finish(bool interrupted)
    {
        // A last line without its line end still counts.
        if (!m_outBuffer.empty())
            Take(m_outBuffer, "\n", false);
        if (!m_errBuffer.empty())
            Take(m_errBuffer, "\n", true);
        // Both its streams have ended: the copy is exiting, or was killed.
        const std::optional<int> status = m_child->Wait();
        BenchResult& r = m_member.result;
        if (m_final) {
            r.outcome = BenchOutcomeOf(m_final->outcome);
            r.oldVersion = m_final->oldVersion;
            r.newVersion = m_final->newVersion;
        } else {
            r.outcome = interrupted ? BenchOutcome::Interrupted : BenchOutcome::Failed;
            m_bench.Note(m_member,
                         "the upgrade ended without its outcome" +
                             (status ? " (exit status " + std::to_string(*status) + ")" : std::string(" (killed)")));
        }
    }

private:
    struct Final {
        std::string outcome;
        std::optional<std::string> oldVersion;
        std::optional<std::string> newVersion;
    };

    void Take(std::string& buffer, const std::string& bytes, bool errors)
    {
        buffer += bytes;
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (errors)
                Tell({CopyLine::Kind::Error, line, {}});
            else
                Line(line);
        }
    }

    void Tell(const CopyLine& line) { m_bench.observer.Line(m_bench.Source(m_member), line); }

    void Line(const std::string& line)
    {
        const std::optional<JsonMembers> object = ParseJsonObject(line);
        if (!object) {
            if (!line.empty())
                Tell({CopyLine::Kind::Text, line, {}});
            return;
        }
        const auto text = [&](const char* key) -> const std::string* {
            const JsonValue* v = FindMember(*object, key);
            return v && v->kind == JsonValue::Kind::String ? &v->text : nullptr;
        };
        if (const std::string* log = text("log")) {
            if (*log == kDriveNotFound)
                m_member.driveNotFound = true;
            Tell({CopyLine::Kind::Log, *log, {}});
            if (const std::optional<BenchState> state = BenchStateOfLog(*log))
                m_bench.State(m_member, *state);
        } else if (const std::string* box = text("box")) {
            const std::string* caption = text("caption");
            Tell({CopyLine::Kind::Box, *box, caption ? *caption : std::string("JtKzUpgrader")});
        } else if (const std::string* outcome = text("outcome")) {
            const auto optional = [&](const char* key) {
                const std::string* v = text(key);
                return v ? std::optional<std::string>(*v) : std::nullopt;
            };
            m_final = Final{*outcome, optional("oldVersion"), optional("newVersion")};
        }
        // The comparison was shown before the one question for all.
    }

    Member& m_member;
    std::unique_ptr<ChildProcess> m_child;
    const Bench& m_bench;
    std::string m_outBuffer;
    std::string m_errBuffer;
    std::optional<Final> m_final;
    bool m_open = true;
};

std::vector<std::string> CopyArguments(const BenchSettings& settings, const Member& m)
{
    std::vector<std::string> args{"upgrade", settings.image};
    if (!m.drive.empty())
        args.insert(args.end(), {"--drive", m.drive});
    else if (!m.location.empty())
        args.insert(args.end(), {"--usb-location", m.location});
    else if (m.device.reach == AttachedDevice::Reach::Port)
        args.insert(args.end(), {"--port", m.device.path});
    else
        args.insert(args.end(), {"--drive", m.device.path});
    args.insert(args.end(), {"--yes", "--json"});
    args.insert(args.end(), settings.hostArgs.begin(), settings.hostArgs.end());
    return args;
}

std::vector<std::unique_ptr<Copy>> StartCopies(const Bench& bench, const std::vector<Member*>& batch)
{
    std::vector<std::unique_ptr<Copy>> copies;
    for (Member* m : batch) {
        if (bench.stop.load()) {
            m->result.outcome = BenchOutcome::Interrupted;
            continue;
        }
        std::string error;
        std::unique_ptr<ChildProcess> child = StartCopyOf(bench.settings, CopyArguments(bench.settings, *m), error);
        // A start refused for a moment (a virus scanner holding the program
        // file, a system short of a resource while many copies start) is
        // tried once more before it fails the device.
        if (!child && !bench.stop.load()) {
            bench.host.Sleep(kStartRetryPause);
            error.clear();
            child = StartCopyOf(bench.settings, CopyArguments(bench.settings, *m), error);
        }
        if (!child) {
            bench.Note(*m, "cannot start its upgrade: " + error);
            m->result.outcome = BenchOutcome::Failed;
            continue;
        }
        copies.push_back(std::make_unique<Copy>(*m, std::move(child), bench));
    }
    return copies;
}

// Runs one copy per member at the same time and waits for all of them;
// `ended` learns of each member as soon as its copy has ended, so that a
// window shows it while the others go on.
void RunCopies(const Bench& bench, const std::vector<Member*>& batch, const std::function<void(Member&)>& ended = {})
{
    std::vector<std::unique_ptr<Copy>> copies = StartCopies(bench, batch);
    std::optional<std::chrono::steady_clock::time_point> askedToStop;
    for (;;) {
        std::vector<ChildProcess*> open;
        for (const std::unique_ptr<Copy>& c : copies)
            if (c->Open())
                open.push_back(c->Child());
        if (open.empty())
            break;
        WaitForCopies(bench.settings, open);
        const auto now = std::chrono::steady_clock::now();
        if (bench.stop.load() && !askedToStop) {
            askedToStop = now;
            for (const std::unique_ptr<Copy>& c : copies)
                c->Interrupt();
        }
        for (const std::unique_ptr<Copy>& c : copies)
            if (c->Open() && !c->Read()) {
                c->Finish(bench.stop.load());
                if (ended)
                    ended(c->Of());
            }
        if (askedToStop && now - *askedToStop >= bench.settings.stopGrace)
            for (const std::unique_ptr<Copy>& c : copies)
                if (c->Open()) {
                    c->Kill();
                    if (ended)
                        ended(c->Of());
                }
    }
}

// A host that lists a bootloader drive without its place on the USB tree
// cannot be trusted to place the drives that appear after the resets: a
// copy at work by location would find none.
bool PlacesDrives(const std::vector<Member>& members)
{
    return std::none_of(members.begin(), members.end(), [](const Member& m) {
        return m.device.reach == AttachedDevice::Reach::Drive && m.location.empty();
    });
}

// Bootloader drives the host cannot place that no device of the survey was
// reached by: those of the devices reset since.
std::vector<HostDrive> UnplacedNewDrives(DeviceHost& host, const std::vector<Member>& members)
{
    std::vector<HostDrive> found;
    for (const HostDrive& d : host.ListDrives()) {
        const bool known = std::any_of(members.begin(), members.end(), [&](const Member& m) {
            return m.device.reach == AttachedDevice::Reach::Drive && m.device.path == d.root;
        });
        if (IsBootloaderDrive(d) && !known && host.DriveLocation(d).empty())
            found.push_back(d);
    }
    return found;
}

// Where the host's ports hang on the USB tree.
std::vector<std::string> PortPlaces(DeviceHost& host)
{
    std::vector<std::string> places;
    for (const HostPort& p : host.ListPorts())
        places.push_back(host.PortLocation(p.id));
    return places;
}

// The one member of `waiting` whose port is listed now and was not
// `before`; none when no port, or more than one, came back.
std::vector<Member*>::iterator Returned(DeviceHost& host, const std::vector<std::string>& before,
                                        std::vector<Member*>& waiting)
{
    const std::vector<std::string> now = PortPlaces(host);
    const auto back = [&](const Member* m) {
        return std::count(now.begin(), now.end(), m->location) > std::count(before.begin(), before.end(), m->location);
    };
    const auto first = std::find_if(waiting.begin(), waiting.end(), back);
    if (first == waiting.end() || std::find_if(std::next(first), waiting.end(), back) != waiting.end())
        return waiting.end();
    return first;
}

// Says how the devices in `waiting` are upgraded by the drives that
// appeared, or why they are not: false then.
bool AnnounceRetry(const Bench& bench, const std::vector<Member*>& waiting, const std::vector<HostDrive>& drives)
{
    if (drives.empty() || drives.size() > waiting.size()) {
        const std::string why = drives.empty() ? "no bootloader drive without a USB location appeared"
                                               : std::to_string(drives.size()) +
                                                     " bootloader drives without a USB location appeared, more than "
                                                     "the devices that lost theirs";
        for (const Member* m : waiting)
            bench.Note(*m, "not upgraded again: " + why);
        return false;
    }
    if (waiting.size() == 1)
        bench.Note(*waiting.front(), "this host cannot tell where its drive hangs on the USB tree: upgraded by " +
                                         drives.front().logName + ", the only drive that appeared after its reset");
    else
        bench.observer.BenchNote("This host cannot tell where " + std::to_string(waiting.size()) +
                                 " devices' drives hang on the USB tree: each drive that appeared is upgraded alone "
                                 "and counts for the device whose port comes back after it");
    return true;
}

// Upgrades each drive alone and hands its outcome to the device whose port
// came back after it; returns those left without one.
std::vector<Member*> UpgradeEachDrive(const Bench& bench, std::vector<Member*> waiting,
                                      const std::vector<HostDrive>& drives)
{
    const bool alone = waiting.size() == 1;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const HostDrive& d = drives[i];
        // A drive left untried after a stop proves nothing of its device.
        if (bench.stop.load())
            break;
        // The last drive for the last device without one is its own, as a
        // lone device's only drive is: its lines, and a power cycle it asks
        // for, are that device's row's while it runs, not a drive's no one
        // can tell.
        const bool lone = waiting.size() == 1 && i + 1 == drives.size();
        if (lone && !alone)
            bench.Note(*waiting.front(), "upgraded by " + d.logName +
                                             ", the last drive that appeared, as the only device left without its own");
        Member byDrive;
        byDrive.device.name = lone ? waiting.front()->device.name : d.logName;
        byDrive.index = lone ? waiting.front()->index : std::nullopt;
        byDrive.drive = d.root;
        const std::vector<std::string> before = PortPlaces(bench.host);
        RunCopies(bench, {&byDrive});
        const auto owner = lone ? waiting.begin() : Returned(bench.host, before, waiting);
        if (owner == waiting.end()) {
            bench.Note(byDrive, "belongs to no device of the bench that can be told: no port, or more than one, "
                                "came back at their locations");
            continue;
        }
        Member& m = **owner;
        if (!lone)
            bench.Note(byDrive, "was the drive of " + m.device.name + ": its port came back at " + m.location);
        m.result.outcome = byDrive.result.outcome;
        m.result.newVersion = byDrive.result.newVersion;
        Settle(bench, m);
        waiting.erase(owner);
    }
    return waiting;
}

// Devices whose copies ran by location and found no drive there: their
// resets brought up drives the host cannot place. Each such drive is
// upgraded alone; a drive upgrade writes only the drive's own device, and
// the device it was is the one whose port comes back after it. A lone such
// device needs no such proof: the only drive that appeared is its own; and
// so is the last drive of the last device left without one.
void RetryByDrive(const Bench& bench, const std::vector<Member*>& waiting, const std::vector<Member>& members)
{
    if (waiting.empty() || bench.stop.load())
        return;
    const std::vector<HostDrive> drives = UnplacedNewDrives(bench.host, members);
    if (!AnnounceRetry(bench, waiting, drives))
        return;
    for (Member* m : UpgradeEachDrive(bench, waiting, drives)) {
        if (bench.stop.load()) {
            bench.Note(*m, "not upgraded again: interrupted");
            m->result.outcome = BenchOutcome::Interrupted;
        } else {
            bench.Note(*m, "not upgraded again: none of the drives that appeared proved to be its own");
        }
    }
}

// Runs devices at places of their own side by side, each found without its
// drive retried by drive.
void RunTogether(const Bench& bench, const std::vector<Member*>& together, const std::vector<Member>& members)
{
    const auto retried = [](const Member& m) { return m.driveNotFound && m.result.outcome == BenchOutcome::Failed; };
    RunCopies(bench, together, [&](Member& m) {
        if (!retried(m))
            Settle(bench, m);
    });
    std::vector<Member*> unplaced;
    for (Member* m : together)
        if (retried(*m))
            unplaced.push_back(m);
        else
            Settle(bench, *m);
    RetryByDrive(bench, unplaced, members);
    for (Member* m : unplaced)
        Settle(bench, *m);
}

// Where each drive takes a letter, as many devices as letters are free go
// to their bootloader at a time, group after group: the letters come free
// again as a group's devices start their firmware. A device never goes to
// its bootloader while no letter is free for its drive, where it would sit
// unseen.
void RunInWaves(const Bench& bench, std::vector<Member*> left,
                const std::function<void(const std::vector<Member*>& wave)>& run)
{
    bool said = false;
    while (!left.empty()) {
        std::size_t size = left.size();
        if (const std::optional<std::size_t> letters = bench.host.FreeDriveLetters(); letters && !bench.stop.load()) {
            if (*letters == 0) {
                for (Member* m : left) {
                    m->result.outcome = BenchOutcome::NoDriveLetter;
                    bench.Note(*m, "not upgraded: no drive letter is free for its bootloader drive");
                    Settle(bench, *m);
                }
                return;
            }
            if (*letters < size) {
                size = *letters;
                if (!said)
                    bench.observer.BenchNote("Only " + std::to_string(*letters) +
                                             " drive letters are free: the devices go to their bootloader that many "
                                             "at a time, each group once the one before has ended.");
                said = true;
            }
        }
        const std::vector<Member*> wave(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(size));
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(size));
        run(wave);
    }
}

// Runs the confirmed upgrades: those at places of their own side by side,
// in waves where drive letters run short, then the others alone.
void Upgrade(const Bench& bench, std::vector<Member>& members)
{
    std::vector<Member*> together;
    std::vector<Member*> alone;
    for (Member& m : members)
        if (m.planned)
            (m.location.empty() ? alone : together).push_back(&m);
    // With no other device at work there is nothing to pair: the only
    // drive that appears after its reset is its own, also where the host
    // can tell a port's location but not its drive's.
    const bool placesDrives = PlacesDrives(members);
    if (together.size() > 1 && !placesDrives)
        bench.observer.BenchNote("This host cannot tell where a bootloader drive hangs on the USB tree: the devices "
                                 "are upgraded one after another.");
    if (together.size() == 1 || !placesDrives) {
        for (Member* m : together)
            m->location.clear();
        alone.insert(alone.begin(), together.begin(), together.end());
        together.clear();
    }
    RunInWaves(bench, together, [&](const std::vector<Member*>& wave) { RunTogether(bench, wave, members); });
    for (Member* m : alone)
        RunInWaves(bench, {m}, [&](const std::vector<Member*>& one) {
            RunCopies(bench, one);
            Settle(bench, *one.front());
        });
}

BenchReport Finish(const Bench& bench, std::vector<Member>& members)
{
    BenchReport report;
    for (Member& m : members) {
        Settle(bench, m);
        report.results.push_back(m.result);
    }
    bench.observer.Summary(report.results);
    return report;
}

} // namespace

BenchReport RunBench(DeviceHost& host, const BenchSettings& settings, BenchObserver& observer,
                     const std::atomic<bool>& stop)
{
    const Bench bench{host, settings, observer, stop};
    VersionInfo file;
    const ImageCheck check = LoadImageInfo(PathFromUtf8(settings.image), file);
    if (check != ImageCheck::Accepted) {
        observer.ImageRefused(ImageRefusalText(check).value_or(*ImageRefusalText(ImageCheck::Unreadable)));
        std::vector<Member> none;
        BenchReport report = Finish(bench, none);
        report.imageRefused = true;
        return report;
    }
    std::vector<Member> members = Survey(bench, ReadImageFamily(PathFromUtf8(settings.image)));
    std::size_t planned = 0;
    for (const Member& m : members) {
        planned += m.planned ? 1 : 0;
        observer.DeviceFound({*m.index, m.device, m.planned, m.location}, file);
    }
    if (planned == 0) {
        const bool leftOut = std::any_of(members.begin(), members.end(),
                                         [](const Member& m) { return m.result.outcome == BenchOutcome::NotChosen; });
        observer.BenchNote(members.empty() ? "No ZIR device attached: no serial port named ZIR, no ZIRBootload drive."
                           : leftOut       ? "No device of the image's family is chosen."
                                           : "No attached device is of the image's family.");
        return Finish(bench, members);
    }
    if (!observer.Confirm(planned)) {
        for (Member& m : members)
            if (m.planned) {
                m.result.outcome = stop.load() ? BenchOutcome::Interrupted : BenchOutcome::Refused;
                m.result.newVersion = file.version;
            }
        return Finish(bench, members);
    }
    Upgrade(bench, members);
    return Finish(bench, members);
}
