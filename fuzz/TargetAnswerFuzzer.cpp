// The target's answer to the information request: arbitrary bytes in
// arbitrary pieces, read by QueryTargetInfo through a real link on a
// pseudo-terminal, the same path a USB serial port takes.
//
// Input: two bytes (little-endian) give the length of the first piece, which
// is in the receive queue when the program's wait ends; then pieces of one
// length byte and their bytes, each sent once the program has read all that
// came before it, while its read attempts run.
//
// The first read is known (the first piece, up to 1000 bytes), so its
// outcome is checked exactly; what later pieces bring depends on how fast the
// attempts run, so for them only what must hold in every timing is checked: a
// block taken as the answer came whole, after "UWE", in the bytes sent.
#include "FuzzSupport.h"

#include "device/TargetProtocol.h"
#include "firmware/TargetFamily.h"
#include "host/DeviceHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 1000; // what one read of the query takes at most
constexpr std::size_t kBlockAt = 9;
constexpr std::size_t kFamilyInAnswer = kBlockAt + FirmwareInfoBlock::kFamilyAt;
constexpr auto kPatience = std::chrono::seconds(2);

// The device's side of one pseudo-terminal, kept for the whole run. It holds
// the terminal's own end open as well, to see how many bytes wait for the PC.
class PtyPeer {
public:
    PtyPeer()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        FUZZ_CHECK(m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0);
        char name[128];
        FUZZ_CHECK(ptsname_r(m_master, name, sizeof name) == 0);
        m_path = name;
        m_keep = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        FUZZ_CHECK(m_keep >= 0);
        termios t{};
        FUZZ_CHECK(tcgetattr(m_keep, &t) == 0);
        cfmakeraw(&t);
        FUZZ_CHECK(tcsetattr(m_keep, TCSANOW, &t) == 0);
    }
    ~PtyPeer()
    {
        close(m_keep);
        close(m_master);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return m_path; }

    // Bytes sent to the PC that it has not read yet.
    std::size_t Waiting() const
    {
        int n = 0;
        FUZZ_CHECK(ioctl(m_keep, FIONREAD, &n) == 0);
        return static_cast<std::size_t>(n);
    }

    // What the PC wrote, up to `count` bytes, waiting at most kPatience.
    Bytes FromPc(std::size_t count) const
    {
        Bytes got;
        const auto until = Clock::now() + kPatience;
        while (got.size() < count && Clock::now() < until) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            std::uint8_t chunk[64];
            const ssize_t n = read(m_master, chunk, std::min(sizeof chunk, count - got.size()));
            if (n > 0)
                got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // Anything more the PC wrote, without waiting.
    std::size_t DrainFromPc() const
    {
        std::size_t total = 0;
        std::uint8_t chunk[256];
        ssize_t n;
        while ((n = read(m_master, chunk, sizeof chunk)) > 0)
            total += static_cast<std::size_t>(n);
        return total;
    }

    // Sends what the terminal takes now; returns how much that was.
    std::size_t Send(const std::uint8_t* bytes, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = write(m_master, bytes + done, count - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // True once `count` bytes wait for the PC (the terminal hands written
    // bytes on asynchronously).
    bool WaitUntilWaiting(std::size_t count) const
    {
        const auto until = Clock::now() + kPatience;
        while (Waiting() < count)
            if (Clock::now() >= until)
                return false;
        return Waiting() == count;
    }

    // Nothing left for the next input: lets bytes in flight land, then drops them.
    void Settle() const
    {
        std::size_t before;
        do {
            before = Waiting();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (Waiting() != before);
        tcflush(m_keep, TCIFLUSH);
        DrainFromPc();
    }

private:
    int m_master = -1;
    int m_keep = -1;
    std::string m_path;
};

// The program's 100 ms wait: the device takes the request and answers with
// the first piece.
class PeerHost final : public DeviceHost {
public:
    PeerHost(const PtyPeer& peer, const Bytes& firstPiece) : m_peer(peer), m_firstPiece(firstPiece) {}
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override
    {
        ++sleeps;
        request = m_peer.FromPc(kInfoRequestFrame.size());
        // Bytes from before this link were purged when it opened.
        FUZZ_CHECK(m_peer.Waiting() == 0);
        sentFirst = m_peer.Send(m_firstPiece.data(), m_firstPiece.size());
        firstLanded = m_peer.WaitUntilWaiting(sentFirst);
        firstSent = true;
    }

    int sleeps = 0;
    Bytes request;
    std::size_t sentFirst = 0;
    bool firstLanded = false;
    std::atomic<bool> firstSent{false};

private:
    const PtyPeer& m_peer;
    const Bytes& m_firstPiece;
};

std::vector<Bytes> PiecesOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    const auto take = [&](std::size_t length) {
        length = std::min(length, size - at);
        pieces.emplace_back(data + at, data + at + length);
        at += length;
    };
    if (size < 2) {
        take(size);
        return pieces;
    }
    at = 2;
    take(static_cast<std::size_t>(data[0] | data[1] << 8));
    while (at < size) {
        const std::size_t length = data[at++];
        take(length);
    }
    return pieces;
}

bool IsWholeAnswerAt(const Bytes& stream, std::size_t p)
{
    return p + kInfoAnswerSize <= stream.size() && stream[p] == 'U' && stream[p + 1] == 'W' && stream[p + 2] == 'E';
}

bool CarriesKz1Marker(const Bytes& stream, std::size_t p)
{
    return (stream[p + kFamilyInAnswer] | stream[p + kFamilyInAnswer + 1] << 8) == FirmwareInfoBlock::kKz1Family;
}

void CheckOutcome(const Bytes& stream, std::size_t firstRead, bool answered, const VersionInfo& info)
{
    if (!answered)
        FUZZ_CHECK(info == fuzz::kUntouched);

    bool fromSomeAnswer = false, markerSomewhere = false;
    for (std::size_t p = 0; p + kInfoAnswerSize <= stream.size(); ++p) {
        if (!IsWholeAnswerAt(stream, p))
            continue;
        markerSomewhere = markerSomewhere || CarriesKz1Marker(stream, p);
        fromSomeAnswer = fromSomeAnswer || fuzz::ExpectedRendering(&stream[p + kBlockAt]) == info;
    }
    if (answered)
        FUZZ_CHECK(fromSomeAnswer);
    if (g_kz1Target)
        FUZZ_CHECK(markerSomewhere);

    // The first read brings exactly the first piece (or its first 1000
    // bytes); an answer there is taken at once.
    if (firstRead >= kInfoAnswerSize && IsWholeAnswerAt(stream, 0)) {
        const auto expected = fuzz::ExpectedRendering(&stream[kBlockAt]);
        if (expected) {
            FUZZ_CHECK(answered);
            FUZZ_CHECK(info == *expected);
        }
        if (CarriesKz1Marker(stream, 0))
            FUZZ_CHECK(g_kz1Target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PtyPeer peer;
    const std::vector<Bytes> pieces = PiecesOf(data, size);
    PeerHost host(peer, pieces.front());

    // Later pieces go out only once the program has read everything before
    // them, so each one begins a read of its own.
    std::atomic<bool> queryEnded{false};
    Bytes later;
    std::thread feeder([&] {
        while (!host.firstSent && !queryEnded)
            std::this_thread::yield();
        for (std::size_t i = 1; i < pieces.size() && !queryEnded; ++i) {
            while (peer.Waiting() > 0 && !queryEnded)
                std::this_thread::yield();
            // cppcheck-suppress oppositeInnerCondition ; queryEnded is an atomic the query's thread sets meanwhile
            if (queryEnded)
                break;
            const std::size_t n = peer.Send(pieces[i].data(), pieces[i].size());
            later.insert(later.end(), pieces[i].begin(), pieces[i].begin() + static_cast<std::ptrdiff_t>(n));
        }
    });

    g_kz1Target = false;
    VersionInfo info = fuzz::kUntouched;
    const bool answered = QueryTargetInfo(host, peer.Path(), info);
    queryEnded = true;
    feeder.join();

    FUZZ_CHECK(host.sleeps == 1);
    FUZZ_CHECK(host.request == Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
    FUZZ_CHECK(peer.DrainFromPc() == 0); // the request went out once

    Bytes stream(pieces.front().begin(), pieces.front().begin() + static_cast<std::ptrdiff_t>(host.sentFirst));
    stream.insert(stream.end(), later.begin(), later.end());
    const std::size_t firstRead = host.firstLanded ? std::min(host.sentFirst, kReadSize) : 0;
    CheckOutcome(stream, firstRead, answered, info);

    peer.Settle();
    return 0;
}
