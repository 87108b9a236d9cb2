#include "support/SerialPeer.h"

#include "support/WineEnvironment.h"

#include <fstream>
#include <iterator>
#include <thread>

namespace SerialPeer {

std::vector<std::uint8_t> Received(const PortId& port)
{
    std::ifstream in(DosPathOf(ScratchFolder() + "/serial-peer/received-from-com" + port), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitForReceived(const PortId& port, std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Received(port).size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace SerialPeer
