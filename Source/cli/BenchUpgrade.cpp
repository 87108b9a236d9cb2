#include "cli/BenchUpgrade.h"

#include "bench/AttachedDevices.h"
#include "cli/BenchSummary.h"
#include "process/ChildProcess.h"
#include "cli/ConsoleModalUi.h"
#include "cli/ConsoleOutput.h"
#include "cli/ExitStatus.h"
#include "bench/JsonReader.h"
#include "bench/JsonWriter.h"
#include "bench/PortSurvey.h"
#include "firmware/ImageFile.h"
#include "host/TextConversion.h"
#include "upgrade/BootloaderSearch.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// How long the parent waits for a copy's output before it looks at the
// interrupt flag again.
constexpr int kPollMs = 50;

// What a copy says when no bootloader drive showed up where it looked.
constexpr char kDriveNotFound[] = "ZIRBootload not found.";

struct Member {
    AttachedDevice device;
    std::string location; // its own place on the USB tree; empty: runs alone
    BenchResult result;
    bool planned = false;       // of the image's family, or unknown: upgraded
    std::string drive;          // a bootloader drive to upgrade it by instead
    bool driveNotFound = false; // its copy found no bootloader drive
};

std::string Tag(const Member& m)
{
    return "[" + m.device.name + "] ";
}

JsonObject VersionJson(const VersionInfo& info)
{
    return JsonObject().Add("version", info.version).Add("crc", info.crc).Add("timestamp", info.timestamp);
}

std::optional<std::string> Known(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string Location(DeviceHost& host, const AttachedDevice& d, const std::vector<HostDrive>& drives)
{
    if (d.reach == AttachedDevice::Reach::Port)
        return host.PortLocation(d.path);
    for (const HostDrive& drive : drives)
        if (drive.root == d.path)
            return host.DriveLocation(drive);
    return {};
}

std::unique_ptr<ChildProcess> StartCopyOf(const BenchRequest& request, const std::vector<std::string>& arguments,
                                          std::string& error)
{
    return request.startCopy ? request.startCopy(arguments, error)
                             : StartChildProcess(request.program, arguments, error);
}

void WaitForCopies(const BenchRequest& request, const std::vector<ChildProcess*>& copies)
{
    if (request.waitForCopies)
        request.waitForCopies(copies, kPollMs);
    else
        WaitForChildOutput(copies, kPollMs);
}

// Every device, asked as the window program asks it, with the place it
// may be upgraded by: a location that no other device shares.
std::vector<Member> Survey(DeviceHost& host, std::optional<std::uint16_t> family, const BenchRequest& request)
{
    std::vector<Member> members;
    const std::vector<HostDrive> drives = host.ListDrives();
    std::map<std::string, int> seen;
    std::vector<AttachedDevice> devices = FindAttachedDevices(host);
    ReadDevicesSideBySide(host, devices, request.hostArgs,
                          [&](const std::vector<std::string>& arguments, std::string& error) {
                              return StartCopyOf(request, arguments, error);
                          });
    for (AttachedDevice& d : devices) {
        Member m;
        m.location = Location(host, d, drives);
        if (!m.location.empty())
            ++seen[m.location];
        // A device that does not answer is tried: its own upgrade refuses
        // or fails it with the window program's lines.
        m.planned = !d.kz1 || FamilyRefusal(*d.kz1, family).empty();
        m.result.device = d.name;
        if (d.answered)
            m.result.oldVersion = Known(d.info.version);
        m.result.outcome = m.planned ? BenchOutcome::Failed : BenchOutcome::Skipped;
        m.device = std::move(d);
        members.push_back(std::move(m));
    }
    for (Member& m : members)
        if (!m.location.empty() && seen[m.location] > 1)
            m.location.clear();
    return members;
}

bool Confirm(const BenchRequest& request, ConsoleOutput& out, std::size_t count)
{
    if (request.yes)
        return true;
    if (!request.terminalInput || !request.readAnswer) {
        out.Note("Not confirmed: standard input is no terminal to ask on; --yes proceeds without asking.");
        return false;
    }
    out.Prompt("Do you want to upgrade " +
               std::string(count == 1 ? "this device" : "these " + std::to_string(count) + " devices") + "? [y/N] ");
    const std::optional<std::string> answer = request.readAnswer();
    if (!answer)
        out.Prompt("\n");
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes");
}

// One copy of the program at work on one device, its output cut into lines.
class Copy {
public:
    Copy(Member& member, std::unique_ptr<ChildProcess> child, ConsoleOutput& out)
        : m_member(member), m_child(std::move(child)), m_out(out)
    {
    }

    ChildProcess* Child() { return m_child.get(); }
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
            m_out.Note(Tag(m_member) + "the upgrade ended without its outcome" +
                       (status ? " (exit status " + std::to_string(*status) + ")" : std::string(" (killed)")));
        }
    }

private:
    struct Final {
        std::string outcome;
        std::optional<std::string> oldVersion;
        std::optional<std::string> newVersion;
    };

    void Take(std::string& buffer, const std::string& bytes, bool notes)
    {
        buffer += bytes;
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (notes)
                m_out.Note(Tag(m_member) + line);
            else
                Line(line);
        }
    }

    void Line(const std::string& line)
    {
        const std::string& name = m_member.device.name;
        const std::optional<JsonMembers> object = ParseJsonObject(line);
        if (!object) {
            if (!line.empty())
                m_out.Line(Tag(m_member) + line, JsonObject().Add("device", name).Add("text", line).Text());
            return;
        }
        const auto text = [&](const char* key) -> const std::string* {
            const JsonValue* v = FindMember(*object, key);
            return v && v->kind == JsonValue::Kind::String ? &v->text : nullptr;
        };
        if (const std::string* log = text("log")) {
            if (*log == kDriveNotFound)
                m_member.driveNotFound = true;
            m_out.Line(Tag(m_member) + *log, JsonObject().Add("device", name).Add("log", *log).Text());
        } else if (const std::string* box = text("box")) {
            const std::string* caption = text("caption");
            const std::string title = caption ? *caption : std::string("JtKzUpgrader");
            m_out.Line(Tag(m_member) + title + ": " + *box,
                       JsonObject().Add("device", name).Add("box", *box).Add("caption", title).Text());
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
    ConsoleOutput& m_out;
    std::string m_outBuffer;
    std::string m_errBuffer;
    std::optional<Final> m_final;
    bool m_open = true;
};

std::vector<std::string> CopyArguments(const BenchRequest& request, const Member& m)
{
    std::vector<std::string> args{"upgrade", request.image};
    if (!m.drive.empty())
        args.insert(args.end(), {"--drive", m.drive});
    else if (!m.location.empty())
        args.insert(args.end(), {"--usb-location", m.location});
    else if (m.device.reach == AttachedDevice::Reach::Port)
        args.insert(args.end(), {"--port", m.device.path});
    else
        args.insert(args.end(), {"--drive", m.device.path});
    args.insert(args.end(), {"--yes", "--json"});
    args.insert(args.end(), request.hostArgs.begin(), request.hostArgs.end());
    return args;
}

// Runs one copy per member at the same time and waits for all of them.
void RunCopies(const std::vector<Member*>& batch, const BenchRequest& request, ConsoleOutput& out,
               const std::atomic<bool>& interrupted)
{
    std::vector<std::unique_ptr<Copy>> copies;
    for (Member* m : batch) {
        if (interrupted.load()) {
            m->result.outcome = BenchOutcome::Interrupted;
            continue;
        }
        std::string error;
        std::unique_ptr<ChildProcess> child = StartCopyOf(request, CopyArguments(request, *m), error);
        if (!child) {
            out.Note(Tag(*m) + "cannot start its upgrade: " + error);
            m->result.outcome = BenchOutcome::Failed;
            continue;
        }
        copies.push_back(std::make_unique<Copy>(*m, std::move(child), out));
    }
    bool passedOn = false;
    for (;;) {
        std::vector<ChildProcess*> open;
        for (const std::unique_ptr<Copy>& c : copies)
            if (c->Open())
                open.push_back(c->Child());
        if (open.empty())
            break;
        WaitForCopies(request, open);
        if (interrupted.load() && !passedOn) {
            passedOn = true;
            for (const std::unique_ptr<Copy>& c : copies)
                c->Interrupt();
        }
        for (const std::unique_ptr<Copy>& c : copies)
            if (c->Open() && !c->Read())
                c->Finish(interrupted.load());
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
bool AnnounceRetry(ConsoleOutput& out, const std::vector<Member*>& waiting, const std::vector<HostDrive>& drives)
{
    if (drives.empty() || drives.size() > waiting.size()) {
        const std::string why = drives.empty() ? "no bootloader drive without a USB location appeared"
                                               : std::to_string(drives.size()) +
                                                     " bootloader drives without a USB location appeared, more than "
                                                     "the devices that lost theirs";
        for (const Member* m : waiting)
            out.Note(Tag(*m) + "not upgraded again: " + why);
        return false;
    }
    if (waiting.size() == 1)
        out.Note(Tag(*waiting.front()) + "this host cannot tell where its drive hangs on the USB tree: upgraded by " +
                 drives.front().logName + ", the only drive that appeared after its reset");
    else
        out.Note("This host cannot tell where " + std::to_string(waiting.size()) +
                 " devices' drives hang on the USB tree: each drive that appeared is upgraded alone and counts "
                 "for the device whose port comes back after it");
    return true;
}

// Devices whose copies ran by location and found no drive there: their
// resets brought up drives the host cannot place. Each such drive is
// upgraded alone; a drive upgrade writes only the drive's own device, and
// the device it was is the one whose port comes back after it. A lone such
// device needs no such proof: the only drive that appeared is its own.
void RetryByDrive(DeviceHost& host, std::vector<Member*> waiting, const std::vector<Member>& members,
                  const BenchRequest& request, ConsoleOutput& out, const std::atomic<bool>& interrupted)
{
    if (waiting.empty() || interrupted.load())
        return;
    const std::vector<HostDrive> drives = UnplacedNewDrives(host, members);
    if (!AnnounceRetry(out, waiting, drives))
        return;
    const bool lone = waiting.size() == 1;
    for (const HostDrive& d : drives) {
        // A drive left untried after Ctrl+C proves nothing of its device.
        if (interrupted.load())
            break;
        Member byDrive;
        byDrive.device.name = lone ? waiting.front()->device.name : d.logName;
        byDrive.drive = d.root;
        const std::vector<std::string> before = PortPlaces(host);
        RunCopies({&byDrive}, request, out, interrupted);
        const auto owner = lone ? waiting.begin() : Returned(host, before, waiting);
        if (owner == waiting.end()) {
            out.Note(Tag(byDrive) + "belongs to no device of the bench that can be told: no port, or more than one, "
                                    "came back at their locations");
            continue;
        }
        Member& m = **owner;
        if (!lone)
            out.Note(Tag(byDrive) + "was the drive of " + m.device.name + ": its port came back at " + m.location);
        m.result.outcome = byDrive.result.outcome;
        m.result.newVersion = byDrive.result.newVersion;
        waiting.erase(owner);
    }
    for (Member* m : waiting) {
        if (interrupted.load()) {
            out.Note(Tag(*m) + "not upgraded again: interrupted");
            m->result.outcome = BenchOutcome::Interrupted;
        } else {
            out.Note(Tag(*m) + "not upgraded again: none of the drives that appeared proved to be its own");
        }
    }
}

void Comparison(ConsoleOutput& out, const Member& m, const VersionInfo& file)
{
    if (!m.device.answered) {
        out.Note(Tag(m) + "does not answer; its upgrade is tried and says why it cannot be done");
        return;
    }
    std::istringstream lines(ComparisonText(file, m.device.info));
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false)
        out.Line(Tag(m) + line,
                 first ? JsonObject()
                             .Add("device", m.device.name)
                             .Add("compare",
                                  JsonObject().Add("file", VersionJson(file)).Add("target", VersionJson(m.device.info)))
                             .Text()
                       : std::string());
}

int Finish(ConsoleOutput& out, const std::vector<Member>& members)
{
    std::vector<BenchResult> results;
    results.reserve(members.size());
    for (const Member& m : members)
        results.push_back(m.result);
    if (out.GetMode() == ConsoleOutput::Mode::Json) {
        out.Json(SummaryJson(results));
    } else {
        out.Line("");
        for (const std::string& line : SummaryTable(results))
            out.Line(line);
    }
    return BenchExitStatus(results);
}

} // namespace

int RunBenchUpgrade(DeviceHost& host, const BenchRequest& request, ConsoleOutput& out,
                    const std::atomic<bool>& interrupted)
{
    VersionInfo file;
    const ImageCheck check = LoadImageInfo(PathFromUtf8(request.image), file);
    if (check != ImageCheck::Accepted) {
        const std::string text = ImageRefusalText(check).value_or(*ImageRefusalText(ImageCheck::Unreadable));
        out.Line("JtKzUpgrader Error: " + text,
                 JsonObject().Add("box", text).Add("caption", "JtKzUpgrader Error").Text());
        Finish(out, {});
        return kExitRefused;
    }
    std::vector<Member> members = Survey(host, ReadImageFamily(PathFromUtf8(request.image)), request);
    std::size_t planned = 0;
    for (const Member& m : members) {
        if (m.planned) {
            ++planned;
            Comparison(out, m, file);
        } else {
            out.Note(Tag(m) + "skipped: the image is not of its family");
        }
    }
    if (planned == 0) {
        out.Note(members.empty() ? "No ZIR device attached: no serial port named ZIR, no ZIRBootload drive."
                                 : "No attached device is of the image's family.");
        return Finish(out, members);
    }
    const bool confirmed = Confirm(request, out, planned);
    for (Member& m : members)
        if (m.planned && !confirmed) {
            m.result.outcome = interrupted.load() ? BenchOutcome::Interrupted : BenchOutcome::Refused;
            m.result.newVersion = file.version;
        }
    if (confirmed) {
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
            out.Note("This host cannot tell where a bootloader drive hangs on the USB tree: the devices are "
                     "upgraded one after another.");
        if (together.size() == 1 || !placesDrives) {
            for (Member* m : together)
                m->location.clear();
            alone.insert(alone.begin(), together.begin(), together.end());
            together.clear();
        }
        RunCopies(together, request, out, interrupted);
        std::vector<Member*> unplaced;
        for (Member* m : together)
            if (m->driveNotFound && m->result.outcome == BenchOutcome::Failed)
                unplaced.push_back(m);
        RetryByDrive(host, unplaced, members, request, out, interrupted);
        for (Member* m : alone)
            RunCopies({m}, request, out, interrupted);
    }
    return Finish(out, members);
}
