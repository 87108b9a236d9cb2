#pragma once

#include <atomic>

// Set once a target is known to be a KZ1 (from its information block or its
// bootloader drive); never cleared. Decides which image family is accepted.
extern std::atomic<bool> g_kz1Target;
