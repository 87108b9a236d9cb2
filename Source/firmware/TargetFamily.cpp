/*
 * Defines the process-wide KZ1 flag, atomic and false at startup.
 */
#include "firmware/TargetFamily.h"

std::atomic<bool> g_kz1Target{false};
