// The survey of a bench: several ports asked side by side by copies of the
// program, each answer kept with its own device, and the devices no copy
// could tell of asked in-process.
#include "bench/PortSurvey.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Reach = AttachedDevice::Reach;

AttachedDevice Port(std::string name, std::string path)
{
    return {Reach::Port, std::move(name), std::move(path), false, {}, {}, {}};
}

std::string Listing(const std::string& path, const std::string& version, const char* kz1 = "false")
{
    return R"([
  {"reach": "port", "name": "ZIR", "path": ")" +
           path + R"(", "answered": true, "version": ")" + version +
           R"(", "crc": "0x1A2B", "timestamp": "Jan 15 2024 10:20:30", "kz1": )" + kz1 + "}\n]\n";
}

// No port or drive of its own; counts the waits for an answer, one for each
// port asked in this process.
class CountingHost final : public DeviceHost {
public:
    std::vector<HostPort> ListPorts() override { return {}; }
    std::vector<HostDrive> ListDrives() override { return {}; }
    void Sleep(std::chrono::milliseconds) override { ++asked; }
    int asked = 0;
};

// A copy that prints `output` once it has been read `pending` times without
// anything to show, and tells what happens to it in `journal`.
class ScriptedCopy final : public ChildProcess {
public:
    ScriptedCopy(std::string name, std::string output, int pending, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_output(std::move(output)), m_pending(pending), m_journal(journal)
    {
    }

    bool Read(int, std::string& out, std::string&) override
    {
        if (m_reads++ == 0)
            m_journal.push_back("read " + m_name);
        if (m_pending-- > 0)
            return true;
        out += m_output;
        m_output.clear();
        return m_pending > -2; // ends on the read after its output
    }
    void Interrupt() override {}
    std::optional<int> Wait() override
    {
        m_journal.push_back("waited " + m_name);
        return 0;
    }

private:
    std::string m_name;
    std::string m_output;
    int m_pending;
    int m_reads = 0;
    std::vector<std::string>& m_journal;
};

struct Script {
    std::string output; // what the copy prints
    int pending = 0;    // reads before it prints it
    bool starts = true;
};

struct Survey {
    std::vector<std::string> journal;
    std::vector<std::vector<std::string>> arguments;
    CountingHost host;

    StartCopy Starter(const std::map<std::string, Script>& scripts)
    {
        return [this, scripts](const std::vector<std::string>& args, std::string& error) {
            arguments.push_back(args);
            const std::string& path = args.at(2);
            const Script& s = scripts.at(path);
            journal.push_back("start " + path);
            if (!s.starts) {
                error = "no such program";
                return std::unique_ptr<ChildProcess>();
            }
            return std::unique_ptr<ChildProcess>(std::make_unique<ScriptedCopy>(path, s.output, s.pending, journal));
        };
    }
};

// The copy that finishes last is the first one read: every copy is started
// before any is read, and each device keeps its own copy's answer.
TEST(PortSurvey, EveryCopyStartsBeforeAnyIsReadAndEachAnswerStaysWithItsDevice)
{
    Survey survey;
    std::vector<AttachedDevice> devices = {Port("ZIR A (COM3)", "/dev/A"), Port("ZIR B (COM4)", "/dev/B"),
                                           Port("ZIR C (COM5)", "/dev/C")};
    const StartCopy start = survey.Starter({{"/dev/A", {Listing("/dev/A", "1.0.0.1"), 3}},
                                            {"/dev/B", {Listing("/dev/B", "1.0.0.2", "true"), 1}},
                                            {"/dev/C", {Listing("/dev/C", "1.0.0.3"), 0}}});
    ReadDevicesSideBySide(survey.host, devices, {"--host", "/h", "--time-scale", "0.5"}, start);

    EXPECT_EQ(survey.journal,
              (std::vector<std::string>{"start /dev/A", "start /dev/B", "start /dev/C", "read /dev/A", "waited /dev/A",
                                        "read /dev/B", "waited /dev/B", "read /dev/C", "waited /dev/C"}));
    EXPECT_EQ(survey.arguments.front(),
              (std::vector<std::string>{"list", "--port", "/dev/A", "--json", "--host", "/h", "--time-scale", "0.5"}));
    EXPECT_EQ(survey.host.asked, 0) << "no port is asked in-process when every copy told";
    const std::pair<const char*, bool> expected[] = {{"1.0.0.1", false}, {"1.0.0.2", true}, {"1.0.0.3", false}};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].name);
        EXPECT_TRUE(devices[i].answered);
        EXPECT_EQ(devices[i].info, (VersionInfo{expected[i].first, "0x1A2B", "Jan 15 2024 10:20:30"}));
        EXPECT_EQ(devices[i].kz1, expected[i].second);
    }
}

// A port that no copy told of is asked in-process: its copy did not start,
// said nothing, or spoke of another port; a lone port has no copy at all.
TEST(PortSurvey, PortsNoCopyToldOfAreAskedHere)
{
    struct Case {
        const char* name;
        Script second;
        std::size_t ports;
        std::size_t starts;
        int askedHere;
    };
    const Case cases[] = {
        {"every copy tells", {Listing("/dev/B", "1.0.0.2")}, 2, 2, 0},
        {"a copy does not start", {"", 0, false}, 2, 2, 1},
        {"a copy says nothing", {""}, 2, 2, 1},
        {"a copy cut short", {Listing("/dev/B", "1.0.0.2").substr(0, 60)}, 2, 2, 1},
        {"a copy lists another port", {Listing("/dev/A", "1.0.0.2")}, 2, 2, 1},
        {"a lone port", {}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Survey survey;
        std::vector<AttachedDevice> devices = {Port("ZIR A (COM3)", "/dev/A"), Port("ZIR B (COM4)", "/dev/B")};
        devices.resize(c.ports);
        // A port without a path is never asked, by a copy or here.
        devices.push_back(Port("ZIR none", ""));
        ReadDevicesSideBySide(survey.host, devices, {},
                              survey.Starter({{"/dev/A", {Listing("/dev/A", "1.0.0.1")}}, {"/dev/B", c.second}}));
        EXPECT_EQ(survey.arguments.size(), c.starts);
        EXPECT_EQ(survey.host.asked, c.askedHere);
        if (c.starts > 0) {
            EXPECT_EQ(devices[0].info.version, "1.0.0.1");
        }
        EXPECT_FALSE(devices.back().answered);
    }
}

TEST(PortSurvey, ListingReadBackAsTheDeviceTellsIt)
{
    struct Case {
        const char* name;
        std::string output;
        bool read;
        bool answered;
        std::optional<bool> kz1;
    };
    const Case cases[] = {
        {"answered", Listing("/dev/A", "1.0.5.2"), true, true, false},
        {"a KZ1", Listing("/dev/A", "1.2.0.0", "true"), true, true, true},
        {"does not answer",
         "[\n  {\"reach\": \"port\", \"name\": \"ZIR\", \"path\": \"/dev/A\", \"answered\": false, \"version\": null, "
         "\"crc\": null, \"timestamp\": null, \"kz1\": null}\n]\n",
         true, false, std::nullopt},
        {"among others, with its comma",
         "[\n  {\"reach\": \"port\", \"name\": \"Z\", \"path\": \"/dev/Z\", \"answered\": false},\n" +
             Listing("/dev/A", "1.0.5.2").substr(2),
         true, true, false},
        {"answered without its version",
         "[\n  {\"reach\": \"port\", \"name\": \"ZIR\", \"path\": \"/dev/A\", \"answered\": true}\n]\n", false, false,
         std::nullopt},
        {"a drive at that path",
         "[\n  {\"reach\": \"drive\", \"name\": \"ZIR\", \"path\": \"/dev/A\", \"answered\": true}\n]\n", false, false,
         std::nullopt},
        {"nothing listed", "[]\n", false, false, std::nullopt},
        {"no JSON", "jtkz-upgrader-cli: unknown option --port\n", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachedDevice device = Port("ZIR A (COM3)", "/dev/A");
        EXPECT_EQ(ReadListedDevice(c.output, device), c.read);
        EXPECT_EQ(device.answered, c.answered);
        EXPECT_EQ(device.kz1, c.kz1);
    }
}

} // namespace
