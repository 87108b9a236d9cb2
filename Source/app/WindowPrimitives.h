#pragma once

#include <functional>
#include <string>

// What the main window's operations need of a toolkit: the log, the
// commands, painting, serving the UI thread, and the worker's hand-off. One
// implementation per front-end; every call but RunOnUiThread comes from the
// UI thread.
class WindowPrimitives {
public:
    virtual ~WindowPrimitives() = default;

    // The log: a new last line, made current and scrolled into view.
    virtual void AddLogLine(const std::string& text) = 0;
    // Removes the last line, if any, without selecting another one.
    virtual void RemoveLogLine() = 0;
    // Exit, Open, Upgrade and Help together.
    virtual void SetCommandsEnabled(bool enable) = 0;
    // Paints what is pending now rather than when the UI thread is next idle.
    virtual void PaintNow() = 0;

    // Handles every pending input, paint and hand-off, then returns.
    virtual void ServePending() = 0;
    // Serves the UI thread until `done` (polled every few milliseconds)
    // returns true.
    virtual void ServeUntil(const std::function<bool()>& done) = 0;
    // Serves the window until it is ended.
    virtual void RunWindowLoop() = 0;

    // From a worker: returns once the UI thread has run `call`, or when the
    // UI can no longer run it.
    virtual void RunOnUiThread(const std::function<void()>& call) = 0;

    // The program's name, as the Help box's caption shows it.
    virtual std::string ProgramName() const = 0;
};
