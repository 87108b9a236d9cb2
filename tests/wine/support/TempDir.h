#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

// The Windows tests' TempDir, under the name and with the interface of
// tests/support/TempDir.h, which needs Qt: a fresh folder for one test,
// removed afterwards, and the process's current folder put back.
class TempDir {
public:
    TempDir() : m_previousCwd(std::filesystem::current_path())
    {
        static std::atomic<unsigned> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "jtkz-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(GetTickCount());
            if (std::filesystem::create_directory(base / name)) {
                m_path = base / name;
                return;
            }
        }
        throw std::runtime_error("no fresh folder in " + base.string());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_previousCwd, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

private:
    std::filesystem::path m_previousCwd;
    std::filesystem::path m_path;
};
