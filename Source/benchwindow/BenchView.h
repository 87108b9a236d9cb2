#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the bench window's session needs of a toolkit's window. Every call
// but RunOnUiThread comes from the window's thread.
class BenchView {
public:
    virtual ~BenchView() = default;

    // The rows came or went: show the table anew.
    virtual void RowsChanged() = 0;
    // One row's check, state, progress, request or lines changed.
    virtual void RowChanged(std::size_t row) = 0;
    // The image, the bench's own lines or the summary changed.
    virtual void BenchChanged() = 0;
    // Which commands may be used changed.
    virtual void CommandsChanged() = 0;
    // Says `text` to whoever uses an assistive technology: `asksToAct` (a
    // device's request for its power) over whatever is being read, else
    // after it (the image chosen, the bench's end).
    virtual void Announce(const std::string& text, bool asksToAct) = 0;

    // Serves the window (input, paint, hand-offs) until `done` holds.
    virtual void ServeUntil(const std::function<bool()>& done) = 0;
    // From the session's worker: returns once the window's thread ran
    // `call`, or when it can no longer run it.
    virtual void RunOnUiThread(const std::function<void()>& call) = 0;
};
