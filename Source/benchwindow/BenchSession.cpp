/*
 * Runs the bench window's commands on the window's thread and the slow device work on one worker
 * thread. The worker lists the devices, waits for a request or for the pause to pass, then lists
 * again or runs the bench. Upgrade and Shutdown hand it requests under the mutex, while a stop
 * travels through an atomic flag that the run is given. Results come back through Apply, so the
 * table is read and changed on the window's thread alone and needs no lock. The worker has to end
 * before the object goes, which the destructor sees to.
 */
#include "benchwindow/BenchSession.h"

#include "app/ModalUi.h"
#include "firmware/ImageFile.h"
#include "firmware/InfoBlock.h"
#include "host/DeviceHost.h"
#include "host/TextConversion.h"

#include <algorithm>

namespace {

// How often a device that does not answer is asked while idle: a device
// busy at the first question answers at a later one.
constexpr int kAnswerTries = 3;

} // namespace

// Tells the window what the bench does, each call applied on the window's
// thread before the bench goes on.
class BenchSession::Observer final : public BenchObserver {
public:
    explicit Observer(BenchSession& session) : m_s(session) {}

    void ImageRefused(const std::string& text) override
    {
        m_s.Apply([&] {
            m_s.m_table.BenchLine(text);
            m_s.m_view.BenchChanged();
        });
    }

    void DeviceFound(const BenchDevice& device, const VersionInfo&) override
    {
        m_s.Apply([&] {
            m_s.m_table.Found(device);
            m_s.m_view.RowsChanged();
        });
    }

    bool Confirm(std::size_t) override
    {
        // Captured by reference, which holds because Apply returns only after the call has run. No
        // is the default button, so a stray Enter upgrades nothing.
        bool yes = false;
        m_s.Apply([&] {
            yes = m_s.m_ui.MessageBox(m_s.m_table.ConfirmationText(), std::string(kBenchCaption),
                                      Mb::kYesNo | Mb::kIconQuestion | Mb::kDefButton2, nullptr) == kIdYes;
        });
        return yes;
    }

    void BenchNote(const std::string& text) override
    {
        m_s.Apply([&] {
            m_s.m_table.BenchLine(text);
            m_s.m_view.BenchChanged();
        });
    }

    void DeviceNote(const BenchSource& source, const std::string& text) override
    {
        // Without a device the text lands among the bench's own lines, where the name tells which
        // source it came from.
        Tell(source, source.device ? text : source.name + ": " + text);
    }

    void Line(const BenchSource& source, const CopyLine& line) override
    {
        switch (line.kind) {
        case CopyLine::Kind::Log:
        case CopyLine::Kind::Text:
            Tell(source, line.text);
            break;
        case CopyLine::Kind::Box:
            Tell(source, line.caption + ": " + line.text);
            break;
        case CopyLine::Kind::Error:
            Tell(source, "(error) " + line.text);
            break;
        }
    }

    void StateChanged(std::size_t device, BenchState state) override
    {
        m_s.Apply([&] {
            m_s.m_table.State(device, state);
            Changed(device);
        });
    }

    void Outcome(std::size_t device, const BenchResult& result) override
    {
        m_s.Apply([&] {
            m_s.m_table.Outcome(device, result);
            Changed(device);
        });
    }

    void Summary(const std::vector<BenchResult>& results) override
    {
        m_s.Apply([&] {
            // Ending the run comes first: the commands and the summary text read next depend on
            // it, and Close waits for Running to turn false.
            m_s.m_table.EndRun(results);
            m_s.m_view.BenchChanged();
            m_s.m_view.CommandsChanged();
            m_s.m_view.Announce(m_s.m_table.Summary(), false);
        });
    }

private:
    // Files one line and announces a request only when it is new. The old request is copied before
    // Line may replace it; if it is the same afterwards, as with further lines during one wait for
    // power, nothing is spoken again.
    void Tell(const BenchSource& source, const std::string& text)
    {
        m_s.Apply([&] {
            const std::optional<std::size_t> row = m_s.m_table.RowOf(source.device);
            const std::string asked = row ? m_s.m_table.Rows()[*row].request : std::string();
            m_s.m_table.Line(source.device, text);
            if (!row) {
                m_s.m_view.BenchChanged();
                return;
            }
            m_s.m_view.RowChanged(*row);
            const std::string& request = m_s.m_table.Rows()[*row].request;
            if (!request.empty() && request != asked)
                m_s.m_view.Announce(request, true);
        });
    }

    void Changed(std::size_t device)
    {
        if (const std::optional<std::size_t> row = m_s.m_table.RowOf(device))
            m_s.m_view.RowChanged(*row);
    }

    BenchSession& m_s;
};

BenchSession::BenchSession(DeviceHost& host, ModalUi& ui, BenchView& view, BenchSessionSettings settings)
    : m_host(host), m_ui(ui), m_view(view), m_settings(std::move(settings))
{
}

BenchSession::~BenchSession()
{
    Shutdown();
}

void BenchSession::Start()
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { Work(); });
}

void BenchSession::Shutdown()
{
    // There is nothing to end before Start or after an earlier Shutdown, so the destructor may
    // follow an explicit call.
    if (!m_worker.joinable())
        return;
    {
        // Set under the lock, so the worker cannot test the request, miss this change and then
        // sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_request = Request::Quit;
    }
    // Cuts short a run under way; Quit by itself is seen only once the worker is back in Wait.
    m_stop = true;
    m_wake.notify_all();
    // The worker may wait in a hand-off to this thread: served until it ended.
    m_view.ServeUntil([this] { return m_workerDone.load(); });
    m_worker.join();
}

void BenchSession::Apply(const std::function<void()>& call)
{
    // Cannot deadlock: the window's thread never waits for the worker
    // without serving these calls (Shutdown and Close serve until it ends).
    m_view.RunOnUiThread(call);
}

void BenchSession::ChooseImage()
{
    if (!CanChooseImage())
        return;
    if (const std::optional<std::string> path = m_ui.ChooseImageFile())
        UseImage(*path);
}

bool BenchSession::UseImage(const std::string& path)
{
    // Asked again although ChooseImage did: callers can come here directly, and the file dialog
    // has been open in between.
    if (!CanChooseImage())
        return false;
    const std::filesystem::path file = PathFromUtf8(path);
    BenchImage image;
    const ImageCheck check = LoadImageInfo(file, image.info);
    if (check != ImageCheck::Accepted) {
        // A check without a refusal text of its own is reported as a file that cannot be accessed.
        const std::string text = ImageRefusalText(check).value_or("Error: Cannot access " + path + " file.");
        ShowMessage(m_ui, text, std::string(kBenchCaption), Mb::kIconError);
        return false;
    }
    image.path = path;
    image.fileName = Utf8FromPath(file.filename());
    image.kz1 = ReadImageFamily(file) == FirmwareInfoBlock::kKz1Family;
    // Only an accepted file gets this far, so a refused one leaves the earlier image and its
    // checks in place.
    m_table.SetImage(image);
    m_view.BenchChanged();
    m_view.RowsChanged();
    m_view.CommandsChanged();
    // A screen reader's user hears what was chosen and what it checked,
    // which the label beside the rows only shows.
    m_view.Announce(m_table.ImageChosenText(), false);
    return true;
}

void BenchSession::SetChecked(std::size_t row, bool checked)
{
    if (m_table.SetChecked(row, checked))
        m_view.CommandsChanged();
    // Sent even on refusal, so the view can go back to the check the table holds.
    m_view.RowChanged(row);
}

void BenchSession::Upgrade()
{
    if (!CanUpgrade())
        return;
    // The paths are copied because the worker may not read the table; checks changed later have no
    // part in this run.
    std::set<std::string> chosen;
    for (const BenchRow& r : m_table.Rows())
        if (r.checked)
            chosen.insert(r.listed.device.path);
    m_table.BeginRun();
    // Cleared before the request is posted, or a flag left over from an earlier Stop would reach
    // the new run.
    m_stop = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_request == Request::Quit)
            return;
        m_runImage = m_table.Image()->path;
        m_runChosen = std::move(chosen);
        m_request = Request::Run;
    }
    m_wake.notify_all();
    m_view.RowsChanged();
    m_view.BenchChanged();
    m_view.CommandsChanged();
}

void BenchSession::Stop()
{
    if (!CanStop())
        return;
    // The flag stays set until the next Upgrade, so CanStop is false from here and a second Stop
    // does nothing.
    m_stop = true;
    m_view.CommandsChanged();
}

bool BenchSession::Close()
{
    if (!m_table.Running())
        return true;
    const std::string question = "The bench is upgrading devices. Stop their upgrades and close the bench?\n\n"
                                 "Each copy under way finishes its current step; devices not yet started are "
                                 "left as they are.";
    if (m_ui.MessageBox(question, std::string(kBenchCaption), Mb::kYesNo | Mb::kIconQuestion | Mb::kDefButton2,
                        nullptr) != kIdYes)
        return false;
    // The run may have ended while the question was open, and then the wait below has nothing left
    // to wait for. The worker itself lives on until Shutdown.
    m_stop = true;
    m_view.CommandsChanged();
    m_view.ServeUntil([this] { return !m_table.Running(); });
    return true;
}

BenchSession::Request BenchSession::Wait()
{
    std::unique_lock lock(m_mutex);
    // Ends early for a request, also for one made while the worker was busy, since the condition
    // is tested before sleeping. None means that the pause ran out and it is time to list again.
    m_wake.wait_for(lock, m_settings.listPause, [this] { return m_request != Request::None; });
    const Request request = m_request;
    // Run is taken once, or the bench would start over after each run; Quit stays set.
    if (request == Request::Run)
        m_request = Request::None;
    return request;
}

void BenchSession::Work()
{
    // Listed before the first wait, so that the rows need not wait for the pause.
    ListDevices();
    for (;;) {
        const Request request = Wait();
        if (request == Request::Quit)
            break;
        if (request == Request::Run)
            RunTheBench();
        else
            ListDevices();
    }
    // Must stay the worker's last act: once it is true the window stops serving hand-offs, and a
    // later Apply would find nobody to run it.
    m_workerDone = true;
}

// Only devices not seen before are asked, and one that did not answer a
// few times more: a port asked every second would be a port no other
// program could use.
void BenchSession::ListDevices()
{
    std::vector<AttachedDevice> found = FindAttachedDevices(m_host);
    std::vector<AttachedDevice> fresh;
    std::vector<Known> known;
    for (AttachedDevice& d : found) {
        // Path, name and reach must all agree, so a device of another name on a reused path counts
        // as new and is asked.
        const auto k = std::find_if(m_known.begin(), m_known.end(), [&](const Known& k) {
            return k.device.path == d.path && k.device.name == d.name && k.device.reach == d.reach;
        });
        // A silent device has no entry at the first listing and a count of 1, then 2, at the next
        // two, so it is asked three times. At the fourth the count is 3 and the stored entry
        // stands.
        const bool askAgain = k != m_known.end() && !k->device.answered && k->asked < kAnswerTries;
        if (k != m_known.end() && !askAgain)
            d = k->device;
        else
            fresh.push_back(d);
        // Kept in the order of `found`, which the copying back below relies on. The list is
        // rebuilt from what is attached now, so an unplugged device is forgotten and asked afresh
        // when it returns.
        known.push_back({d, k != m_known.end() ? k->asked : 0});
    }
    if (!fresh.empty()) {
        ReadDevicesSideBySide(m_host, fresh, m_settings.hostArgs,
                              [this](const std::vector<std::string>& arguments, std::string& error) {
                                  return m_settings.startCopy ? m_settings.startCopy(arguments, error)
                                                              : StartChildProcess(m_settings.program, arguments, error);
                              });
        for (std::size_t i = 0; i < found.size(); ++i)
            for (const AttachedDevice& f : fresh)
                if (f.path == found[i].path && f.reach == found[i].reach) {
                    found[i] = f;
                    known[i] = {f, known[i].asked + 1};
                }
    }
    m_known = std::move(known);
    const std::vector<HostDrive> drives = m_host.ListDrives();
    std::vector<ListedDevice> listed;
    listed.reserve(found.size());
    for (const AttachedDevice& d : found)
        listed.push_back({d, DeviceLocation(m_host, d, drives)});
    Apply([&] {
        // Read before List counts this listing. An empty first listing changes no row, yet the
        // view is still told that it came.
        const bool first = m_table.Listings() == 0;
        // During a run the listing is dropped: the run refers to rows by their position, and List
        // would replace them.
        if (!m_table.Running() && (m_table.List(listed) || first)) {
            m_view.RowsChanged();
            m_view.CommandsChanged();
        }
    });
}

void BenchSession::RunTheBench()
{
    BenchSettings settings;
    std::set<std::string> chosen;
    {
        // Copied out, so that the lock is not held through the whole run and the window's thread
        // never waits for it that long.
        std::lock_guard lock(m_mutex);
        settings.image = m_runImage;
        chosen = m_runChosen;
    }
    settings.program = m_settings.program;
    settings.hostArgs = m_settings.hostArgs;
    settings.startCopy = m_settings.startCopy;
    settings.waitForCopies = m_settings.waitForCopies;
    settings.stopGrace = m_settings.stopGrace;
    // Refers to the local set, which lasts until RunBench has returned.
    settings.chosen = [&chosen](const AttachedDevice& d, const std::string&) { return chosen.count(d.path) > 0; };
    // No lock is needed here, as this list is touched by the worker alone.
    for (const Known& k : m_known)
        settings.known.push_back(k.device);
    Observer observer(*this);
    RunBench(m_host, settings, observer, m_stop);
    // Their versions changed: every device is asked again.
    m_known.clear();
    ListDevices();
}
