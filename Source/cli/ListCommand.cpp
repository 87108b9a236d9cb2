#include "cli/ListCommand.h"

#include "bench/AttachedDevices.h"
#include "bench/JsonWriter.h"
#include "cli/ExitStatus.h"

#include <ostream>

namespace {

std::string TextLine(const AttachedDevice& d)
{
    std::string line = DescribeReach(d) + ": ";
    if (!d.answered)
        return line + "does not answer";
    line += "version " + d.info.version + ", CRC " + d.info.crc + ", timestamp " + d.info.timestamp;
    // An unset kz1 reads as "not a KZ1" here, while JsonLine keeps it apart as null.
    return line + (d.kz1.value_or(false) ? ", KZ1" : ", not a KZ1");
}

std::string JsonLine(const AttachedDevice& d)
{
    JsonObject o;
    o.Add("reach", d.reach == AttachedDevice::Reach::Port ? "port" : "drive").Add("name", d.name).Add("path", d.path);
    o.Add("answered", d.answered);
    // A silent device gets nulls in place of its details, so every object has the same keys.
    if (d.answered)
        o.Add("version", d.info.version).Add("crc", d.info.crc).Add("timestamp", d.info.timestamp);
    else
        o.AddNull("version").AddNull("crc").AddNull("timestamp");
    if (d.kz1)
        o.Add("kz1", *d.kz1);
    else
        o.AddNull("kz1");
    return o.Text();
}

// The devices to list: all of them, or the one on `port`.
std::vector<AttachedDevice> Chosen(std::vector<AttachedDevice> devices, const std::optional<std::string>& port,
                                   std::ostream& err)
{
    if (!port)
        return devices;
    std::vector<AttachedDevice> ambiguous;
    // Without a single match, `ambiguous` tells the two cases apart: empty means nothing matched,
    // otherwise it holds the candidates to print. Either way the returned list is empty, and
    // RunList ends with kExitNoDevice.
    if (std::optional<AttachedDevice> match = MatchDevice(devices, AttachedDevice::Reach::Port, *port, &ambiguous))
        return {*match};
    err << "--port " << *port << (ambiguous.empty() ? " matches no ZIR serial port.\n" : " matches several devices:\n");
    for (const AttachedDevice& d : ambiguous)
        err << "  " << DescribeReach(d) << "\n";
    return {};
}

} // namespace

int RunList(DeviceHost& host, bool json, const std::optional<std::string>& port, std::ostream& out, std::ostream& err)
{
    std::vector<AttachedDevice> devices = Chosen(FindAttachedDevices(host), port, err);
    for (AttachedDevice& d : devices)
        ReadDeviceInfo(host, d);
    if (json) {
        // No device gives "[]"; otherwise each object has its own indented line, with the comma
        // written before every one but the first.
        out << "[";
        for (std::size_t i = 0; i < devices.size(); ++i)
            out << (i == 0 ? "\n  " : ",\n  ") << JsonLine(devices[i]);
        out << (devices.empty() ? "]\n" : "\n]\n");
    } else if (devices.empty() && !port) {
        out << "No ZIR device attached: no serial port named ZIR, no ZIRBootload drive.\n";
    } else {
        for (const AttachedDevice& d : devices)
            out << TextLine(d) << "\n";
    }
    out.flush();
    return devices.empty() ? kExitNoDevice : kExitUpgraded;
}

int RunListPortNames(DeviceHost& host, std::ostream& out)
{
    int count = 0;
    for (const AttachedDevice& d : FindAttachedDevices(host))
        if (d.reach == AttachedDevice::Reach::Port) {
            out << d.name << "\n";
            ++count;
        }
    out.flush();
    return count == 0 ? kExitNoDevice : kExitUpgraded;
}
