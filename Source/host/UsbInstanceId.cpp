/*
 * Tells from the text of an instance id alone whether it names a whole USB device, checking its
 * parts from left to right.
 */
#include "host/UsbInstanceId.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Windows writes instance ids in capitals but compares them without case.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

} // namespace

bool IsUsbDeviceInstanceId(std::string_view instanceId)
{
    const std::string id = Upper(instanceId);
    const std::size_t enumeratorEnd = id.find('\\');
    if (enumeratorEnd == std::string::npos || id.substr(0, enumeratorEnd) != "USB")
        return false;
    const std::size_t hardwareEnd = id.find('\\', enumeratorEnd + 1);
    // Turns away an id with no second backslash, an empty hardware id or an empty instance.
    if (hardwareEnd == std::string::npos || hardwareEnd == enumeratorEnd + 1 || hardwareEnd + 1 == id.size())
        return false;
    // Only this part is searched, so "&MI_" inside the instance does not count.
    const std::string hardware = id.substr(enumeratorEnd + 1, hardwareEnd - enumeratorEnd - 1);
    return hardware.find("&MI_") == std::string::npos;
}
