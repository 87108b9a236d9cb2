#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>

// A fresh directory for one test, removed afterwards; the process's current
// directory, which the image selection changes, is put back too.
class TempDir {
public:
    TempDir() : m_previousCwd(std::filesystem::current_path()) {}
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_previousCwd, ec);
    }

    std::filesystem::path Path() const { return m_dir.path().toStdString(); }
    std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

private:
    std::filesystem::path m_previousCwd;
    QTemporaryDir m_dir;
};
