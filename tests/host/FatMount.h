#pragma once

#include "host/MountTable.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A descriptor closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// A program the test runs, with its output in a file. It is killed when the
// test process ends, however that ends: a FUSE server left behind would keep
// its mount namespace, and the mount, alive.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output)
    {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const OwnedFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const OwnedFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const pid_t parent = ::getpid();
        if (out.get() >= 0 && in.get() >= 0)
            m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here: the test process may run threads.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(in.get(), 0);
            ::dup2(out.get(), 1);
            ::dup2(out.get(), 2);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
    }
    ~ChildProcess()
    {
        if (m_pid > 0 && !Exited(std::chrono::milliseconds{0})) {
            ::kill(m_pid, SIGKILL);
            // Cannot hang: nothing outlives SIGKILL.
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // Its exit status once it ended within `wait`; polls, never hangs.
    std::optional<int> Exited(std::chrono::milliseconds wait)
    {
        if (m_status)
            return m_status;
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            int status = 0;
            if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = m_pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return m_status;
            }
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

inline std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A FAT image file mounted at `point` by fusefat, whose server runs in the
// foreground as a child of the test and ends with the mount. The mount names
// the image as its source, where the host reads the label from, and has
// fusefat's own type, as a stick mounted with fusefat has. Mount it only in a
// mount namespace of the test's own (see EnterPrivateMounts).
class FatMount {
public:
    enum class Access { ReadOnly, ReadWrite };

    FatMount(const std::filesystem::path& fusefat, const std::filesystem::path& image, std::filesystem::path point,
             Access access)
        : m_point(std::move(point)), m_output(image.string() + ".fusefat.log"),
          m_server(fusefat,
                   {"-f", "-o",
                    std::string(access == Access::ReadWrite ? "rw+" : "ro") + ",fsname=" + image.string() +
                        ",subtype=fusefat",
                    image.string(), m_point.string()},
                   m_output)
    {
        if (!m_server.Started()) {
            m_problem = "fusefat cannot be started";
            return;
        }
        // The server mounts before it serves; until then the table lacks it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!(m_mounted = IsMounted())) {
            if (m_server.Exited(std::chrono::milliseconds{0}) || std::chrono::steady_clock::now() >= end) {
                m_problem = "fusefat did not mount " + image.string() + ": " + FileText(m_output);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
    }
    ~FatMount() { Unmount(); }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why it is not mounted; empty once it is.
    const std::string& Problem() const { return m_problem; }
    const std::filesystem::path& Point() const { return m_point; }

    // Unmounts and waits for the server to end, so the image holds all that
    // was written and the next mount of it reads that.
    void Unmount()
    {
        if (m_mounted && ::umount2(m_point.c_str(), 0) != 0)
            ::umount2(m_point.c_str(), MNT_DETACH);
        m_mounted = false;
        // The server ends once its mount is gone; a hung one is killed with
        // the child process.
        m_server.Exited(std::chrono::seconds{10});
    }

private:
    bool IsMounted() const
    {
        for (const MountEntry& entry : ParseMountTable(FileText("/proc/self/mounts")))
            if (entry.mountPoint == m_point.string() && entry.type == "fuse.fusefat")
                return true;
        return false;
    }

    std::filesystem::path m_point;
    std::filesystem::path m_output;
    ChildProcess m_server;
    bool m_mounted = false;
    std::string m_problem;
};
