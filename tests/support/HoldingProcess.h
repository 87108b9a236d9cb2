#pragma once

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Another program that has a terminal open, as a terminal program or
// ModemManager would: a child process named `name` that opens the terminal
// at path and holds it until destroyed. It holds nothing else of the test's,
// so it is not the far end of a pseudo-terminal whose master the test holds.
class HoldingProcess {
public:
    HoldingProcess(const std::string& path, const char* name)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(m_release) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork");
        if (m_pid == 0) {
            // Only system calls from here: the test process may run threads.
            dup2(m_release[0], 0);
            dup2(ready[1], 1);
            close_range(3, ~0U, 0);
            prctl(PR_SET_NAME, name);
            const int held = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); // until it exits
            const char status = held >= 0 ? 'y' : 'n';
            if (write(1, &status, 1) == 1) {
                char byte;
                while (read(0, &byte, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(ready[1]);
        close(m_release[0]);
        char status = 'n';
        const bool told = read(ready[0], &status, 1) == 1;
        close(ready[0]);
        if (!told || status != 'y') {
            Release();
            throw std::runtime_error("the holding process could not open " + path);
        }
    }
    ~HoldingProcess() { Release(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    long Pid() const { return m_pid; }

private:
    // Its end of the pipe closes, its read returns, and it exits.
    void Release()
    {
        if (m_pid <= 0)
            return;
        close(m_release[1]);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
};
