/*
 * Talks to a running target over a short-lived TargetPort, either asking for its firmware block or
 * telling it to restart. Each exchange opens the link, queues one frame, sleeps while the link's
 * writer thread sends it, and closes the link. The probing functions pick ports from the host's
 * list and go through QueryTargetInfo, which passes the KZ1 marker on to g_kz1Target.
 */
#include "device/TargetProtocol.h"

#include "device/PortList.h"
#include "device/SerialException.h"
#include "device/TargetPort.h"
#include "firmware/InfoBlock.h"
#include "firmware/TargetFamily.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr auto kAnswerWait = std::chrono::milliseconds(100);
constexpr int kReadAttempts = 20;
constexpr std::size_t kReceiveSize = 1000;
// The block starts after "UWE" and six more bytes; 9 + 64 gives the 73 of kInfoAnswerSize, so a
// read that long covers the whole copy.
constexpr std::size_t kBlockAt = 9;

bool StartsWithUwe(const std::array<std::uint8_t, kReceiveSize>& buffer)
{
    return buffer[0] == 'U' && buffer[1] == 'W' && buffer[2] == 'E';
}

// One read of the answer. A read that begins with "UWE" but stops short of
// the whole block counts as no answer: the rest of the buffer would be left
// over from earlier reads, not from the target.
bool TryReadAnswer(TargetPort& link, std::array<std::uint8_t, kReceiveSize>& buffer, TargetInfoAnswer& answer)
{
    const std::int32_t n = link.ReadAvailable(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (n <= 0 || !StartsWithUwe(buffer) || static_cast<std::size_t>(n) < kInfoAnswerSize)
        return false;
    FirmwareInfoBlock block;
    std::copy_n(buffer.begin() + kBlockAt, FirmwareInfoBlock::kSize, block.bytes.begin());
    // Must come before the parse result is returned: a block with the wrong magic still reports
    // its marker.
    if (block.IsKz1())
        answer.kz1 = true;
    return ParseInfoBlock(block, answer.info);
}

} // namespace

TargetInfoAnswer AskTargetInfo(DeviceHost& host, const PortId& port, std::string* portTrouble)
{
    TargetPort link;
    link.OpenPort(port, kTargetBaud);
    if (portTrouble)
        *portTrouble = link.OpenFailure() ? PortTroubleLine(PortDisplayName(port), *link.OpenFailure()) : "";
    // Has to follow OpenPort, which empties the transmit slot when it starts the writer; a frame
    // queued earlier would be dropped.
    link.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size());
    host.Sleep(kAnswerWait);
    std::array<std::uint8_t, kReceiveSize> buffer{};
    TargetInfoAnswer answer;
    // The attempts follow each other without a pause. A kz1 set by one attempt stays set through
    // the later ones.
    for (int attempt = 0; attempt < kReadAttempts && !answer.answered; ++attempt)
        answer.answered = TryReadAnswer(link, buffer, answer);
    link.ClosePort();
    return answer;
}

bool QueryTargetInfo(DeviceHost& host, const PortId& port, VersionInfo& info, std::string* portTrouble)
{
    const TargetInfoAnswer answer = AskTargetInfo(host, port, portTrouble);
    if (answer.kz1)
        g_kz1Target = true;
    if (answer.answered)
        info = answer.info;
    return answer.answered;
}

void ResetTarget(DeviceHost& host, const PortId& port)
{
    TargetPort link;
    link.OpenPort(port, kTargetBaud);
    link.QueueFrame(kResetFrame.data(), kResetFrame.size());
    // ClosePort drops a frame still pending, so the writer, which polls every millisecond, needs
    // this time to take it.
    host.Sleep(kAnswerWait);
    link.ClosePort();
}

bool ProbeTarget(DeviceHost& host, VersionInfo& info)
{
    const PortList ports(host);
    if (ports.GetPortCount() == 0)
        return false;
    const PortId first = ports.GetFirstPort();
    if (IsNoPort(first))
        return false;
    return QueryTargetInfo(host, first, info);
}

std::vector<PortId> ListTargetPorts(DeviceHost& host)
{
    return PortList(host).Ports();
}

TargetAnswer ProbeNewTarget(DeviceHost& host, const std::vector<PortId>& known, VersionInfo& info)
{
    return AskNewTargets(host, ListTargetPorts(host), known, info);
}

TargetAnswer AskNewTargets(DeviceHost& host, const std::vector<PortId>& listed, const std::vector<PortId>& known,
                           VersionInfo& info)
{
    std::vector<PortId> fresh;
    for (const PortId& port : listed)
        if (!IsNoPort(port) && std::find(known.begin(), known.end(), port) == known.end())
            fresh.push_back(port);
    // Stops at the first port that answers, and info then describes that one; with no fresh port
    // the result is false.
    const bool answered =
        std::any_of(fresh.begin(), fresh.end(), [&](const PortId& port) { return QueryTargetInfo(host, port, info); });
    if (!answered)
        return TargetAnswer::None;
    // Counts the new ports, not the answers: two new ports of which one answers give Ambiguous,
    // with info already filled.
    return fresh.size() == 1 ? TargetAnswer::Answered : TargetAnswer::Ambiguous;
}
