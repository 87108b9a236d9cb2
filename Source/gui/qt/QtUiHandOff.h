#pragma once

#include <functional>

class QObject;

// Hands calls of other threads to the UI thread. Made on the UI thread.
class QtUiHandOff {
public:
    QtUiHandOff();

    // From a thread other than the UI thread: returns once the UI thread has
    // run `call` while dispatching its events, or has gone without running it
    // (the application object no longer exists).
    void Run(const std::function<void()>& call) const;

private:
    QObject* const m_receiver; // owned by the application object
};

// Serves the UI thread (input, paint, hand-offs) in an event loop of its
// own until `done`, polled every 5 ms, holds.
void ServeUiUntil(const std::function<bool()>& done);
