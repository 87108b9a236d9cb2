#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A copy of this program run for one device, its standard output and error
// read through pipes, its standard input empty; one source file per system
// (ChildProcessPosix.cpp now). Ending the object ends the child: killed and
// reaped if it still runs, so no path leaves a zombie or a stray upgrade.
class ChildProcess {
public:
    enum class Stream { Out, Err };

    virtual ~ChildProcess() = default;

    // Reads what is there on either stream, waiting up to `timeoutMs` for
    // something; false once both streams have ended. `out` and `err` get
    // the bytes read.
    virtual bool Read(int timeoutMs, std::string& out, std::string& err) = 0;
    // Asks the child to stop as closing the window does.
    virtual void Interrupt() = 0;
    // Waits for the child to end; its exit status, none when it did not
    // exit by itself (killed by a signal).
    virtual std::optional<int> Wait() = 0;
};

// Waits up to `timeoutMs` until one of `children` has something to read
// (or a signal comes).
void WaitForChildOutput(const std::vector<ChildProcess*>& children, int timeoutMs);

// Starts `program` with `arguments` (without the program's name); none,
// with `error` saying why, when it cannot be started.
std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                                                std::string& error);

// This program's own executable, to run a copy of it.
std::string OwnExecutable(const char* argv0);
