/*
 * Reads the file that collects what arrived from a COM port and shows only the bytes added since
 * the object was made. Nothing is cached: each look reads the whole file again, which lets WaitFor
 * simply poll.
 */
#include "support/SerialPeer.h"

#include "support/WineEnvironment.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace SerialPeer {

ReceivedFrom::ReceivedFrom(PortId port) : m_port(std::move(port)), m_before(All().size()) {}

std::vector<std::uint8_t> ReceivedFrom::All() const
{
    std::ifstream in(DosPathOf(ScratchFolder() + "/serial-peer/received-from-com" + m_port), std::ios::binary);
    // A file that can't be opened gives an empty result.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReceivedFrom::Bytes() const
{
    std::vector<std::uint8_t> all = All();
    // The minimum covers a file now shorter than at the start: with 10 bytes before and 4 now, all
    // 4 go and the result is empty.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(m_before, all.size())));
    return all;
}

bool ReceivedFrom::WaitFor(std::size_t count, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Bytes().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace SerialPeer
