#pragma once

#include <atomic>

// Set once the target turned out to be a KZ1; never cleared.
extern std::atomic<bool> g_kz1Target;
