// Many whole upgrades in-process against the simulated device, each with a
// fault or timing and a second device on the bench drawn from its seed;
// every run is checked afterwards, and so is every fault drawn often
// enough: one that no run met was not tested at all.
//   upgrade_soak --runs N --seed S [--time-scale F] [--watchdog SECONDS]
//                [--answer-wait MS] [--verbose 1]
// Run i uses seed S + i and prints it, so `--runs 1 --seed X` replays it.
#include "soak/SoakRun.h"

#include <QApplication>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the command line may set. With no arguments the soak makes 30 runs on seeds 1 to 30, each
// allowed 60 seconds.
struct Options {
    int runs = 30;
    std::uint64_t seed = 1;
    soak::Settings settings;
    int watchdogSeconds = 60;
    std::optional<soak::Fault> fault; // only seeds that draw it
};

// Tries each enumerator in turn, so the values of Fault must run from 0 to Count without gaps. The
// name must match exactly; nothing comes back for any other, and Parse then rejects the command
// line.
std::optional<soak::Fault> FaultNamed(const std::string& name)
{
    for (int f = 0; f < static_cast<int>(soak::Fault::Count); ++f)
        if (name == soak::FaultName(static_cast<soak::Fault>(f)))
            return static_cast<soak::Fault>(f);
    return std::nullopt;
}

// Reads the arguments as pairs of flag and value. Nothing comes back on an unknown flag, a
// malformed value or one out of range, and main answers with the usage text.
std::optional<Options> Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        // Set only by the strto calls below. The --fault branch makes none, so it must continue
        // before the check that reads through this pointer.
        char* end = nullptr;
        const char* value = argv[i + 1];
        if (arg == "--fault") {
            o.fault = FaultNamed(value);
            if (!o.fault)
                return std::nullopt;
            continue;
        }
        if (arg == "--runs")
            o.runs = static_cast<int>(std::strtol(value, &end, 10));
        else if (arg == "--seed")
            o.seed = std::strtoull(value, &end, 10);
        else if (arg == "--time-scale")
            o.settings.timeScale = std::strtod(value, &end);
        else if (arg == "--answer-wait")
            o.settings.answerWait = std::chrono::milliseconds(std::strtol(value, &end, 10));
        else if (arg == "--verbose")
            o.settings.verbose = std::strtol(value, &end, 10) != 0;
        else if (arg == "--watchdog")
            o.watchdogSeconds = static_cast<int>(std::strtol(value, &end, 10));
        else
            return std::nullopt;
        // A number must use up its whole argument: "10x" leaves end at the x and is rejected.
        if (*end != '\0')
            return std::nullopt;
    }
    // An even argc means a flag without its value: "--runs 5 --seed" gives 4, and the loop stops
    // before the lone --seed. The scale is tested as !(x > 0) because strtod also accepts "nan",
    // which x <= 0 would let through.
    if (argc % 2 == 0 || o.runs < 0 || !(o.settings.timeScale > 0) || o.watchdogSeconds <= 0)
        return std::nullopt;
    return o;
}

// Ends the process when one run takes longer than it may: a hung run never
// returns to be reported otherwise.
class Watchdog {
public:
    // The thread starts inside this initializer and uses the mutex, the condition and the flags at
    // once, so m_thread must stay the last member declared.
    explicit Watchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { Watch(); }) {}
    // The flag changes under the mutex, so Watch cannot miss it between its test and its wait. The
    // lock must be released before the join, since Watch needs the mutex to wake and leave its
    // loop.
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Starts the clock for one run. Each Begin needs its End before the limit is up, or the
    // process ends.
    void Begin(std::uint64_t seed)
    {
        std::lock_guard lock(m_mutex);
        m_seed = seed;
        m_running = true;
        ++m_generation;
        m_changed.notify_all();
    }

    void End()
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        ++m_generation;
        m_changed.notify_all();
    }

private:
    // Holds the mutex except while it waits, so the seed it reports belongs to the run that timed
    // out.
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            // Between runs there is no limit to keep. A spurious wakeup only goes round the loop
            // and tests the flags again.
            if (!m_running) {
                m_changed.wait(lock);
                continue;
            }
            // The running flag alone could hide a change: if End and the next Begin both come
            // before this thread gets the mutex back, it is true again. The generation has then
            // gone from 1 to 3, which ends this wait and gives the new run its full limit.
            const std::uint64_t generation = m_generation;
            // False only when the limit passed with the same run still going and no request to
            // quit.
            if (!m_changed.wait_for(lock, m_limit, [&] { return m_quit || m_generation != generation; })) {
                std::printf("FAIL seed %llu: hung for more than %lld s\n", static_cast<unsigned long long>(m_seed),
                            static_cast<long long>(m_limit.count()));
                for (const std::string& line : soak::CurrentStory())
                    std::printf("      %s\n", line.c_str());
                // _Exit runs no destructors and need not flush the streams, so the report is
                // flushed first. Status 3 sets a hang apart from failures (1) and bad usage (2).
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_seed = 0;
    std::uint64_t m_generation = 0;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

// Sums up the runs by fault and outcome. The enumerators index the arrays, which take their sizes
// from Count.
struct Tally {
    static constexpr std::size_t kFaults = static_cast<std::size_t>(soak::Fault::Count);
    static constexpr std::size_t kOutcomes = static_cast<std::size_t>(soak::Outcome::Count);
    // A fault missed in every one of this many runs was never checked: its
    // playing or its evidence is broken. Fewer runs may all miss it by
    // chance (a close drawn after the run had ended, a run that a loaded
    // machine ended before the fault's step), and a short soak draws most
    // faults fewer times.
    static constexpr int kDrawsToJudge = 5;
    std::array<std::array<int, kOutcomes>, kFaults> counts{};
    std::array<int, kFaults> failedRuns{};
    std::map<std::string, int> seconds; // runs by what the second device did
    std::vector<std::string> found;     // every failure, with its seed
    int failures = 0;

    // A run with two failures adds one to failures and to its fault's failedRuns, but two lines to
    // found, so the totals printed from them may differ.
    void Add(std::uint64_t seed, const soak::Result& r)
    {
        const auto f = static_cast<std::size_t>(r.fault);
        ++counts[f][static_cast<std::size_t>(r.outcome)];
        ++seconds[r.second];
        if (!r.failures.empty()) {
            ++failedRuns[f];
            ++failures;
        }
        for (const std::string& what : r.failures)
            found.push_back("seed " + std::to_string(seed) + " " + soak::FaultName(r.fault) + ", second device " +
                            r.second + ": " + what);
    }

    // The faults drawn often enough to judge that no run checked.
    std::vector<std::string> Unchecked() const
    {
        std::vector<std::string> faults;
        for (std::size_t f = 0; f < kFaults; ++f) {
            // Each run is counted under one outcome, so the row's sum is the number of draws. Five
            // draws all missed are listed; five with four missed, or four all missed, are not.
            const int draws = std::accumulate(counts[f].begin(), counts[f].end(), 0);
            const int missed = counts[f][static_cast<std::size_t>(soak::Outcome::Missed)];
            if (draws >= kDrawsToJudge && missed == draws)
                faults.push_back(std::string(soak::FaultName(static_cast<soak::Fault>(f))) + ": missed in all " +
                                 std::to_string(draws) + " runs that drew it");
        }
        return faults;
    }

    void Print(int runs) const
    {
        std::printf("\n%-18s %5s", "fault", "runs");
        for (std::size_t o = 0; o < kOutcomes; ++o)
            std::printf(" %14s", soak::OutcomeName(static_cast<soak::Outcome>(o)));
        std::printf(" %8s\n", "FAILURES");
        std::array<int, kOutcomes> totals{};
        for (std::size_t f = 0; f < kFaults; ++f) {
            int n = 0;
            for (std::size_t o = 0; o < kOutcomes; ++o) {
                n += counts[f][o];
                totals[o] += counts[f][o];
            }
            std::printf("%-18s %5d", soak::FaultName(static_cast<soak::Fault>(f)), n);
            for (std::size_t o = 0; o < kOutcomes; ++o)
                std::printf(" %14d", counts[f][o]);
            std::printf(" %8d\n", failedRuns[f]);
        }
        std::printf("%-18s %5d", "all", runs);
        for (std::size_t o = 0; o < kOutcomes; ++o)
            std::printf(" %14d", totals[o]);
        std::printf(" %8d\n", failures);
        std::printf("\nsecond device (its port before or after the upgraded one's, its drive):\n");
        for (const auto& [second, n] : seconds)
            std::printf("  %-28s %5d\n", second.c_str(), n);
        std::printf("\nfailures found: %zu\n", found.size());
        for (const std::string& line : found)
            std::printf("  %s\n", line.c_str());
        const std::vector<std::string> unchecked = Unchecked();
        if (!unchecked.empty()) {
            std::printf("\nfaults never checked: %zu\n", unchecked.size());
            for (const std::string& line : unchecked)
                std::printf("  %s\n", line.c_str());
        }
    }
};

void Report(std::uint64_t seed, const soak::Result& r, double seconds)
{
    std::printf("seed %llu  %-18s %-14s %-24s %6.2f s%s\n", static_cast<unsigned long long>(seed),
                soak::FaultName(r.fault), soak::OutcomeName(r.outcome), r.second.c_str(), seconds,
                r.failures.empty() ? "" : "  FAIL");
    if (!r.missed.empty())
        std::printf("    missed: %s\n", r.missed.c_str());
    for (const std::string& f : r.failures)
        std::printf("    FAIL: %s\n", f.c_str());
    if (!r.log.empty()) {
        std::printf("    what happened:\n");
        for (const std::string& line : r.log)
            std::printf("      %s\n", line.c_str());
    }
    // Output to a pipe or file is buffered; flushing after each run keeps its report if a later
    // run crashes the process.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        std::cerr << "usage: upgrade_soak [--runs N] [--seed S] [--time-scale F] [--watchdog SECONDS]\n"
                     "                    [--answer-wait MS] [--verbose 1] [--fault NAME]\n"
                     "--fault NAME runs only the seeds from S on that draw that fault.\n";
        return 2;
    }
    QApplication app(argc, argv);
    Watchdog watchdog(std::chrono::seconds(options->watchdogSeconds));
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t seed = options->seed;
    // i counts the runs made, not the seeds passed over. With --fault, if seed 1 is given and 4 is
    // the first to draw the fault, the first run uses 4 and the next search starts at 5.
    for (int i = 0; i < options->runs; ++i, ++seed) {
        while (options->fault && soak::FaultOf(seed) != *options->fault)
            ++seed;
        const auto begun = std::chrono::steady_clock::now();
        // The search for a seed and the report stay outside Begin and End, so only the run itself
        // counts against the limit.
        watchdog.Begin(seed);
        const soak::Result result = soak::RunOnce(seed, options->settings);
        watchdog.End();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
        Report(seed, result, took.count());
        tally.Add(seed, result);
    }
    tally.Print(options->runs);
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
    const std::size_t unchecked = tally.Unchecked().size();
    std::printf("%d runs in %.1f s, %d failed, %zu faults never checked\n", options->runs, total.count(),
                tally.failures, unchecked);
    // A fault never checked fails the soak even when no run failed.
    return tally.failures == 0 && unchecked == 0 ? 0 : 1;
}
