#include "app/KelUpgraderDlg.h"

#include "app/ModalUi.h"
#include "firmware/ImageFile.h"
#include "firmware/TargetFamily.h"
#include "host/TextConversion.h"

#include <filesystem>

namespace fs = std::filesystem;

bool KelUpgraderDlg::SelectFirmwareFile()
{
    const std::optional<std::string> chosen = m_ui.ChooseImageFile();
    if (!chosen)
        return false;
    std::error_code ec;
    const fs::path full = fs::absolute(PathFromUtf8(*chosen), ec);
    m_fileName = Utf8FromPath(full.filename());
    // The image is opened by its bare name from here on, so its folder
    // becomes the current directory. A typed folder that cannot be entered
    // would leave the bare name to find a namesake in the previous folder.
    fs::current_path(full.parent_path(), ec);
    if (ec) {
        m_fileName.clear();
        ShowMessage(Ui(), *ImageRefusalText(ImageCheck::Unreadable), std::string("JtKzUpgrader Error"), Mb::kIconError);
        return false;
    }
    LoadFileInfo();
    if (m_fileName.empty())
        return false;
    m_filePath = Utf8FromPath(full);
    return true;
}

void KelUpgraderDlg::LoadFileInfo()
{
    const ImageCheck check = LoadImageInfo(PathFromUtf8(m_fileName), m_fileInfo);
    if (const std::optional<std::string> refusal = ImageRefusalText(check)) {
        m_fileName.clear();
        ShowMessage(Ui(), *refusal, std::string("JtKzUpgrader Error"), Mb::kIconError);
    }
}

bool KelUpgraderDlg::CheckFirmwareFamily(const std::string& name)
{
    const std::vector<std::string> refusal = FamilyRefusal(g_kz1Target, ReadImageFamily(PathFromUtf8(name)));
    for (const std::string& line : refusal)
        AppendLog(line);
    return refusal.empty();
}
