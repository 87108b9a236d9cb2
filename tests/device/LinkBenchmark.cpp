// Not a test: measures the device link at real time and prints medians.
//   query: the time of one QueryTargetInfo against the simulated target
//          (the 100 ms wait plus opening, writing, reading and closing);
//   writer: the CPU time the writer thread uses over one link's life of
//          about 100 ms (open, one frame, wait, close).
#include "device/DeviceFixtures.h"
#include "device/TargetPort.h"
#include "device/TargetProtocol.h"
#include "sim/SimulatedHost.h"
#include "sim/SimulatedTarget.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <ctime>
#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ThreadCpuMs(pthread_t thread)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double QueryMs(SimulatedHost& host, const SimulatedTarget& target)
{
    VersionInfo info;
    const auto start = Clock::now();
    const bool ok = QueryTargetInfo(host, target.DevicePath(), info);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok)
        std::fprintf(stderr, "query failed\n");
    return ms;
}

// The writer's CPU time up to the moment the link is closed, which is as
// late as its clock can still be read.
double WriterCpuMs(SimulatedHost& host, const SimulatedTarget& target)
{
    TargetPort link;
    link.OpenPort(target.DevicePath(), kTargetBaud);
    link.QueueFrame(kInfoRequestFrame.data(), kInfoRequestFrame.size());
    host.Sleep(std::chrono::milliseconds(100));
    const double ms = ThreadCpuMs(link.WriterHandle());
    link.ClosePort();
    return ms;
}

} // namespace

int main(int argc, char** argv)
try {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    TempDir dir;
    SimulatedHost host(dir.Path(), 1.0);
    SimulatedTarget target(dir.Path(), "ZIR Virtual Port (COM5)", MakeBlock());

    std::vector<double> query, writer;
    for (int i = 0; i < runs; ++i) {
        query.push_back(QueryMs(host, target));
        writer.push_back(WriterCpuMs(host, target));
    }
    std::printf("runs: %d\n", runs);
    std::printf("QueryTargetInfo: median %.2f ms (min %.2f, max %.2f); beyond the 100 ms wait: %.2f ms\n",
                Median(query), *std::min_element(query.begin(), query.end()),
                *std::max_element(query.begin(), query.end()), Median(query) - 100.0);
    std::printf("writer thread CPU over a ~100 ms link: median %.3f ms (min %.3f, max %.3f)\n", Median(writer),
                *std::min_element(writer.begin(), writer.end()), *std::max_element(writer.begin(), writer.end()));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
} catch (...) {
    std::fprintf(stderr, "benchmark failed\n");
    return 1;
}
