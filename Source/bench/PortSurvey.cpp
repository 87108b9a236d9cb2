/*
 * Asks attached devices for their details, spreading serial ports over child processes and parsing
 * the JSON those print. The work runs in three passes: start the copies, read and parse their
 * output, then ask in this process whatever is left over. A device falls to the last pass when it
 * got no copy or when its copy's output could not be used, so no entry goes unasked.
 */
#include "bench/PortSurvey.h"

#include "bench/JsonReader.h"
#include "device/PortList.h"

#include <algorithm>
#include <sstream>

namespace {

// How long one read waits before it looks again; a copy ends by itself once
// it has asked its port.
constexpr int kReadSliceMs = 1000;

// Pairs a running copy with the entry it fills in. The pointer aims into the caller's vector,
// which must not grow or shrink while these exist.
struct Asking {
    AttachedDevice* device;
    std::unique_ptr<ChildProcess> copy;
};

bool AskedByCopy(const AttachedDevice& d)
{
    return d.reach == AttachedDevice::Reach::Port && !IsNoPort(d.path);
}

// Reads until the copy has no more to give, then waits for it to end. Error output is kept apart
// from the JSON and dropped, and what Wait returns is not looked at: the parsed text alone
// decides.
std::string Output(ChildProcess& copy)
{
    std::string out;
    std::string err;
    while (copy.Read(kReadSliceMs, out, err)) {
    }
    copy.Wait();
    return out;
}

const std::string* Text(const JsonMembers& object, const char* key)
{
    const JsonValue* v = FindMember(object, key);
    return v && v->kind == JsonValue::Kind::String ? &v->text : nullptr;
}

std::optional<bool> Flag(const JsonMembers& object, const char* key)
{
    const JsonValue* v = FindMember(object, key);
    if (!v || v->kind != JsonValue::Kind::Bool)
        return std::nullopt;
    return v->text == "true";
}

} // namespace

bool ReadListedDevice(const std::string& output, AttachedDevice& device)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // One object a line, indented, a comma after all but the last.
        const std::size_t begin = line.find_first_not_of(' ');
        if (begin == std::string::npos)
            continue;
        std::string_view text(line);
        text.remove_prefix(begin);
        if (text.ends_with(','))
            text.remove_suffix(1);
        const std::optional<JsonMembers> object = ParseJsonObject(text);
        // A line that parses as no object is passed over and does not end the search.
        if (!object)
            continue;
        const std::string* reach = Text(*object, "reach");
        const std::string* path = Text(*object, "path");
        const std::optional<bool> answered = Flag(*object, "answered");
        if (!reach || *reach != "port" || !path || *path != device.path || !answered)
            continue;
        if (*answered) {
            const std::string* version = Text(*object, "version");
            const std::string* crc = Text(*object, "crc");
            const std::string* timestamp = Text(*object, "timestamp");
            // Checked before anything is written: on false the device is still as the caller gave
            // it, ready to be asked directly.
            if (!version || !crc || !timestamp)
                return false;
            device.info = {*version, *crc, *timestamp};
        }
        // A device listed as silent also counts as read: the result is true with its info
        // untouched, so it is not asked a second time here.
        device.answered = *answered;
        device.kz1 = Flag(*object, "kz1");
        return true;
    }
    return false;
}

void ReadDevicesSideBySide(DeviceHost& host, std::vector<AttachedDevice>& devices,
                           const std::vector<std::string>& hostArgs, const StartCopy& start)
{
    std::vector<Asking> asking;
    std::size_t ports = 0;
    for (const AttachedDevice& d : devices)
        ports += AskedByCopy(d) ? 1 : 0;
    if (ports > 1) {
        for (AttachedDevice& d : devices) {
            if (!AskedByCopy(d))
                continue;
            std::vector<std::string> args{"list", "--port", d.path, "--json"};
            args.insert(args.end(), hostArgs.begin(), hostArgs.end());
            std::string error;
            if (std::unique_ptr<ChildProcess> copy = start(args, error))
                asking.push_back({&d, std::move(copy)});
        }
    }
    std::vector<AttachedDevice*> here;
    for (AttachedDevice& d : devices)
        if (std::none_of(asking.begin(), asking.end(), [&](const Asking& a) { return a.device == &d; }))
            here.push_back(&d);
    // Every copy runs already: reading them one after another waits only
    // for the slowest. Their output is a line or two, which their pipes
    // hold until it is read.
    for (Asking& a : asking)
        if (!ReadListedDevice(Output(*a.copy), *a.device))
            here.push_back(a.device);
    for (AttachedDevice* d : here)
        ReadDeviceInfo(host, *d);
}
