// Friendly names of serial ports: the Windows rule that takes the COM number
// from "(COMn)" at the end of a name, the name Linux builds from a port's USB
// strings, and the "ZIR" filter of the port list.
//
// Input: the whole input is one Windows friendly name; split at its 0x1F
// bytes it gives manufacturer, description and port name for the Linux
// rule; split at its line feeds it is the host's list of port names.
#include "FuzzSupport.h"

#include "device/PortList.h"
#include "host/DeviceHost.h"
#include "host/PortNames.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The COM number as the rule defines it; none for a name it skips. The
// number is left out of the comparison (`exact` false) when it has more
// digits than an int holds, where atoi itself promises nothing.
std::optional<std::uint32_t> ExpectedComNumber(std::string_view name, bool& exact)
{
    exact = true;
    const long long open = name.rfind('(') == std::string_view::npos ? -1 : static_cast<long long>(name.rfind('('));
    const long long close = name.rfind(')') == std::string_view::npos ? -1 : static_cast<long long>(name.rfind(')'));
    if (close < open + 4)
        return std::nullopt;
    std::string_view inside =
        name.substr(static_cast<std::size_t>(open + 1), static_cast<std::size_t>(close - open - 1));
    if (inside.substr(0, 3) != "COM")
        return std::nullopt;
    inside.remove_prefix(3);
    inside = inside.substr(0, inside.find('\0'));
    std::size_t i = 0;
    while (i < inside.size() && IsCSpace(inside[i]))
        ++i;
    bool negative = false;
    if (i < inside.size() && (inside[i] == '+' || inside[i] == '-'))
        negative = inside[i++] == '-';
    long long value = 0;
    int digits = 0;
    for (; i < inside.size() && inside[i] >= '0' && inside[i] <= '9'; ++i, ++digits)
        value = digits < 18 ? value * 10 + (inside[i] - '0') : value;
    if (digits > 9)
        exact = false;
    return static_cast<std::uint32_t>(static_cast<int>(negative ? -value : value));
}

void CheckWindowsRule(std::string_view name)
{
    bool exact = true;
    const auto expected = ExpectedComNumber(name, exact);
    const auto number = ComNumberOfFriendlyName(name);
    FUZZ_CHECK(number.has_value() == expected.has_value());
    if (number && exact)
        FUZZ_CHECK(*number == *expected);
}

void CheckLinuxRule(const std::vector<std::string>& parts)
{
    const std::string& manufacturer = parts[0];
    const std::string description = parts.size() > 1 ? parts[1] : std::string();
    const std::string port = parts.size() > 2 ? parts[2] : std::string("ttyACM0");
    const std::string name = FriendlyNameOf(manufacturer, description, port);

    std::string expected = manufacturer;
    if (!description.empty() && description != manufacturer)
        expected += (expected.empty() ? "" : " ") + description;
    expected += (expected.empty() ? "(" : " (") + port + ")";
    FUZZ_CHECK(name == expected);

    // A name built for a COM port reads back as that port under the Windows
    // rule, whatever the USB strings hold.
    FUZZ_CHECK(ComNumberOfFriendlyName(FriendlyNameOf(manufacturer, description, "COM42")) == 42u);
}

class ListingHost final : public DeviceHost {
public:
    explicit ListingHost(std::vector<HostPort> ports) : m_ports(std::move(ports)) {}
    std::vector<HostPort> ListPorts() override { return m_ports; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}

private:
    std::vector<HostPort> m_ports;
};

void CheckPortList(const std::vector<std::string>& names)
{
    std::vector<HostPort> listed;
    std::vector<HostPort> kept;
    for (std::size_t i = 0; i < names.size(); ++i) {
        listed.emplace_back(names[i], "/dev/port" + std::to_string(i));
        if (names[i].find("ZIR") != std::string::npos)
            kept.push_back(listed.back());
    }
    ListingHost host(listed);
    const PortList list(host);
    FUZZ_CHECK(list.GetPortCount() == static_cast<int>(kept.size()));
    FUZZ_CHECK(list.Ports().size() == list.Names().size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        FUZZ_CHECK(list.Names()[i] == kept[i].friendlyName);
        FUZZ_CHECK(list.Ports()[i] == kept[i].id);
    }
    FUZZ_CHECK(list.GetFirstPort() == (kept.empty() ? PortId{} : kept.front().id));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckWindowsRule(input);
    CheckLinuxRule(fuzz::Split(input, '\x1f'));
    CheckPortList(fuzz::Split(input, '\n'));
    return 0;
}
