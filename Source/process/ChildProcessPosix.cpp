#include "process/ChildProcess.h"

#include "host/UniqueFd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close on exec: a pipe meant for one child never stays open in
// the next, which would keep the first one's end-of-file from coming.
bool MakePipe(Pipe& p)
{
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0)
        return false;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return true;
}

class SpawnActions {
public:
    SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    bool Ok() const { return m_ok; }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, UniqueFd out, UniqueFd err) : m_pid(pid), m_out(std::move(out)), m_err(std::move(err)) {}
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    ~PosixChild() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Reap();
        }
    }

    void AddTo(std::vector<pollfd>& fds) const
    {
        for (const UniqueFd* fd : {&m_out, &m_err})
            if (fd->get() >= 0)
                fds.push_back({fd->get(), POLLIN, 0});
    }

    bool Read(int timeoutMs, std::string& out, std::string& err) override
    {
        std::array<pollfd, 2> fds{pollfd{m_out.get(), POLLIN, 0}, pollfd{m_err.get(), POLLIN, 0}};
        if (m_out.get() < 0 && m_err.get() < 0)
            return false;
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready <= 0)
            return true; // a timeout, or a signal that the caller looks at
        Drain(fds[0], m_out, out);
        Drain(fds[1], m_err, err);
        return m_out.get() >= 0 || m_err.get() >= 0;
    }

    void Interrupt() override
    {
        if (m_pid > 0)
            kill(m_pid, SIGINT);
    }

    std::optional<int> Wait() override
    {
        const int status = Reap();
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return std::nullopt;
    }

private:
    static void Drain(const pollfd& p, UniqueFd& fd, std::string& to)
    {
        if (fd.get() < 0 || p.revents == 0)
            return;
        std::array<char, 4096> buffer{};
        const ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n > 0)
            to.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            fd.reset();
    }

    int Reap()
    {
        int status = 0;
        while (m_pid > 0 && waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

    pid_t m_pid;
    UniqueFd m_out;
    UniqueFd m_err;
};

} // namespace

void WaitForChildOutput(const std::vector<ChildProcess*>& children, int timeoutMs)
{
    std::vector<pollfd> fds;
    for (ChildProcess* child : children)
        static_cast<const PosixChild*>(child)->AddTo(fds);
    if (!fds.empty())
        poll(fds.data(), fds.size(), timeoutMs);
}

std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                std::string& error)
{
    Pipe out;
    Pipe err;
    if (!MakePipe(out) || !MakePipe(err)) {
        error = std::string("no pipe: ") + std::generic_category().message(errno);
        return nullptr;
    }
    SpawnActions actions;
    if (!actions.Ok() || posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), out.write.get(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), err.write.get(), STDERR_FILENO) != 0) {
        error = "cannot prepare the child's streams";
        return nullptr;
    }
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (result != 0) {
        error = program + ": " + std::generic_category().message(result);
        return nullptr;
    }
    return std::make_unique<PosixChild>(pid, std::move(out.read), std::move(err.read));
}

std::string OwnExecutable(const char* argv0)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self.string();
    return argv0 ? argv0 : "";
}
