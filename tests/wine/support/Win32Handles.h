#pragma once

#include "host/Win32Handle.h"

// The Windows tests own their handles as the program does; registry keys
// come from RegCreateKeyEx and friends through out().
using UniqueKey = UniqueRegistryKey;
