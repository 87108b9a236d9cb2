#pragma once

#include "firmware/VersionInfo.h"
#include "host/DeviceHost.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class ModalUi;
class QListWidget;
class WindowLink;

// The main window: the progress log, the four commands, and the state the
// upgrade steps share.
class KelUpgraderDlg : public QDialog {
    Q_OBJECT

public:
    KelUpgraderDlg(DeviceHost& host, ModalUi& ui, QWidget* parent = nullptr);
    ~KelUpgraderDlg() override;

    // Runs until Exit, Escape or the close box; returns at once when the
    // window was already ended (for instance during the first command).
    void RunModalLoop();

    void OnUpgrade();
    void OnOpen();
    void OnHelp();
    void EnableCommands(bool enable);

    // Progress log; from another thread go through Link().
    void AppendLog(const std::string& text);
    void RemoveLastLogLine();

    const std::shared_ptr<WindowLink>& Link() const { return m_link; }
    DeviceHost& Host() const { return m_host; }
    ModalUi& Ui() const { return m_ui; }
    bool HasEnded() const { return m_ended; }

    // Firmware image and bootloader drive (Source/firmware, Source/upgrade).
    bool SelectFirmwareFile();
    void LoadFileInfo();
    bool CheckFirmwareFamily(std::string name);
    void ReadDriveTargetInfo(const HostDrive& drive);
    bool FindBootloaderDrive(bool retryAllowed);

    std::string m_fileName;
    std::string m_filePath;
    VersionInfo m_fileInfo;
    VersionInfo m_targetInfo;
    std::optional<HostDrive> m_bootDrive;

protected:
    void done(int result) override;

private:
    void OnInitDialog();
    QListWidget* Log() const;

    DeviceHost& m_host;
    ModalUi& m_ui;
    std::shared_ptr<WindowLink> m_link;
    bool m_ended = false;
};

// The seven lines the Help command shows.
extern const char* const kHelpText;
