#include "support/LocationPathsShim.h"

#include "support/Win32Error.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// DEVPKEY_Device_LocationPaths, spelt out so that no GUID library is needed.
const DEVPROPKEY kLocationPaths = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 37};

using RegistryProperty = CONFIGRET(WINAPI*)(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG);

// Set before the imports lead here, and kept.
RegistryProperty g_propertyW = nullptr;

// The node's location paths as a list of strings, each ended, with an empty
// one after the last; none when the node has none.
std::optional<std::wstring> LocationPaths(DEVINST node)
{
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &kLocationPaths, &type, nullptr, &size, 0) != CR_BUFFER_SMALL || size == 0)
        return std::nullopt;
    std::wstring paths(size / sizeof(wchar_t), L'\0');
    if (CM_Get_DevNode_PropertyW(node, &kLocationPaths, &type, reinterpret_cast<PBYTE>(paths.data()), &size, 0) !=
            CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING_LIST)
        return std::nullopt;
    return paths;
}

// As the configuration manager hands out a property: its size when the
// buffer is missing or too small, else the bytes.
CONFIGRET Answer(const void* data, ULONG size, PULONG type, PVOID buffer, PULONG length)
{
    if (!length)
        return CR_INVALID_POINTER;
    if (type)
        *type = REG_MULTI_SZ;
    const bool fits = buffer && *length >= size;
    *length = size;
    if (!fits)
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, data, size);
    return CR_SUCCESS;
}

CONFIGRET WINAPI PropertyW(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length, ULONG flags)
{
    if (property != CM_DRP_LOCATION_PATHS)
        return g_propertyW(node, property, type, buffer, length, flags);
    const auto paths = LocationPaths(node);
    if (!paths)
        return CR_NO_SUCH_VALUE;
    return Answer(paths->data(), static_cast<ULONG>(paths->size() * sizeof(wchar_t)), type, buffer, length);
}

} // namespace

LocationPathsShim::LocationPathsShim()
    : m_patch("CM_Get_DevNode_Registry_PropertyW", reinterpret_cast<void*>(&PropertyW),
              reinterpret_cast<void**>(&g_propertyW))
{
}
