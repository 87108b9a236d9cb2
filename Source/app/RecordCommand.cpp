// What the record of upgrades learns of an Upgrade command, in the order the
// command learns it.
#include "app/KelUpgraderDlg.h"
#include "app/RecordingModalUi.h"
#include "firmware/ImageFile.h"
#include "firmware/InfoBlock.h"
#include "firmware/Sha256.h"
#include "firmware/TargetFamily.h"
#include "host/TextConversion.h"
#include "record/UpgradeRecorder.h"

#include <filesystem>

using json = nlohmann::ordered_json;

namespace {

// As a box without a caption of its own is titled.
constexpr const char* kProgramTitle = "JtKzUpgrader";

json Versions(const VersionInfo& info)
{
    return {{"version", info.version}, {"crc", info.crc}, {"timestamp", info.timestamp}};
}

// Null when no family could be read, so the record keeps "unknown" apart from "KZ/JT", which
// stands for every family value other than KZ1's.
json FamilyName(std::optional<std::uint16_t> family)
{
    if (!family)
        return nullptr;
    return *family == FirmwareInfoBlock::kKz1Family ? "KZ1" : "KZ/JT";
}

} // namespace

// The word an entry ends with, used by the UI thread and by the upgrade worker alike. A command
// stopped by closing the window reads "closed"; None and Running are not ways to end, so they fall
// through to "failed".
const char* RecordedOutcomeWord(UpgradeOutcome outcome)
{
    switch (outcome) {
    case UpgradeOutcome::Succeeded:
        return "succeeded";
    case UpgradeOutcome::Refused:
        return "refused";
    case UpgradeOutcome::NoDevice:
        return "no-device";
    case UpgradeOutcome::Stopped:
        return "closed";
    case UpgradeOutcome::None:
    case UpgradeOutcome::Running:
    case UpgradeOutcome::Failed:
        break;
    }
    return "failed";
}

int RecordingModalUi::MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                                 const WindowPrimitives* owner)
{
    // Asked anew for each box, since OnOpen and OnUpgrade drop the entry; with none the box is
    // just shown. The text is recorded before the call below blocks on the user's answer.
    if (record::CommandRecording* recording = m_current())
        recording->Box(text, caption.value_or(kProgramTitle));
    return Inner().MessageBox(text, caption, style, owner);
}

void KelUpgraderDlg::BeginRecording(const PortId& port, const std::string& portName)
{
    // Without a recorder m_recording stays null, and each later recording step does nothing.
    if (!m_recorder)
        return;
    json fields = json::object();
    // The drive path passes an empty port, so its entry has no "port" key at all.
    if (!port.empty())
        fields["port"] = {{"name", portName}, {"path", port}, {"usbLocation", Host().PortLocation(port)}};
    m_recording = m_recorder->Begin(fields);
}

void KelUpgraderDlg::RecordDrive(const HostDrive& drive)
{
    if (m_recording)
        m_recording->Set({{"drive", {{"name", drive.logName}, {"usbLocation", Host().DriveLocation(drive)}}}});
}

void KelUpgraderDlg::RecordImage()
{
    if (!m_recording || m_fileName.empty())
        return;
    const std::filesystem::path path = PathFromUtf8(m_filePath.empty() ? m_fileName : m_filePath);
    // Kept apart from `ec`: absolute() clears its code on success and would hide a failed size.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    json image = Versions(m_fileInfo);
    image["file"] = m_fileName;
    std::error_code ec;
    image["path"] = Utf8FromPath(std::filesystem::absolute(path, ec));
    // No size rather than a made-up one when the file cannot tell it.
    if (!sizeError)
        image["size"] = size;
    image["family"] = FamilyName(ReadImageFamily(path));
    const std::optional<std::string> sha256 = Sha256OfFile(path);
    // Unlike the size, the hash keeps its key and becomes null when there is none.
    image["sha256"] = sha256 ? json(*sha256) : json(nullptr);
    m_recording->Set({{"image", std::move(image)}});
}

void KelUpgraderDlg::RecordTarget()
{
    if (!m_recording)
        return;
    // m_targetInfo must be filled by now, by QueryTargetInfo or ReadDriveTargetInfo.
    json before = Versions(m_targetInfo);
    before["family"] = g_kz1Target ? "KZ1" : "KZ/JT";
    m_recording->Set({{"before", std::move(before)}});
}

// Reached through EndCommand only; a started worker finishes the entry through its own shared
// pointer.
void KelUpgraderDlg::FinishRecording(UpgradeOutcome outcome)
{
    if (m_recording)
        m_recording->Finish(RecordedOutcomeWord(outcome));
}
