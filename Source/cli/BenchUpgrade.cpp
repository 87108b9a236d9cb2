#include "cli/BenchUpgrade.h"

#include "bench/BenchRoom.h"
#include "bench/JsonWriter.h"
#include "cli/BenchSummary.h"
#include "cli/ConsoleModalUi.h"
#include "cli/ConsoleOutput.h"
#include "cli/ExitStatus.h"

#include <sstream>

namespace {

std::string Tag(const std::string& name)
{
    return "[" + name + "] ";
}

JsonObject VersionJson(const VersionInfo& info)
{
    return JsonObject().Add("version", info.version).Add("crc", info.crc).Add("timestamp", info.timestamp);
}

// The bench on the console: every line with its device's name in front,
// the notes on standard error, a table (or a JSON object) at the end.
class ConsoleBench final : public BenchObserver {
public:
    ConsoleBench(const BenchRequest& request, ConsoleOutput& out) : m_request(request), m_out(out) {}

    void ImageRefused(const std::string& text) override
    {
        m_out.Line("JtKzUpgrader Error: " + text,
                   JsonObject().Add("box", text).Add("caption", "JtKzUpgrader Error").Text());
    }

    void DeviceFound(const BenchDevice& found, const VersionInfo& image) override
    {
        const AttachedDevice& d = found.device;
        if (!found.planned)
            m_out.Note(Tag(d.name) + "skipped: the image is not of its family");
        else if (!d.answered)
            m_out.Note(Tag(d.name) + "does not answer; its upgrade is tried and says why it cannot be done");
        else
            Comparison(d, image);
    }

    bool Confirm(std::size_t planned) override
    {
        if (m_request.yes)
            return true;
        if (!m_request.terminalInput || !m_request.readAnswer) {
            m_out.Note("Not confirmed: standard input is no terminal to ask on; --yes proceeds without asking.");
            return false;
        }
        m_out.Prompt("Do you want to upgrade " +
                     std::string(planned == 1 ? "this device" : "these " + std::to_string(planned) + " devices") +
                     "? [y/N] ");
        const std::optional<std::string> answer = m_request.readAnswer();
        if (!answer)
            m_out.Prompt("\n");
        return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes");
    }

    void BenchNote(const std::string& text) override { m_out.Note(text); }
    void DeviceNote(const BenchSource& source, const std::string& text) override
    {
        m_out.Note(Tag(source.name) + text);
    }

    void Line(const BenchSource& source, const CopyLine& line) override
    {
        const std::string& name = source.name;
        switch (line.kind) {
        case CopyLine::Kind::Log:
            m_out.Line(Tag(name) + line.text, JsonObject().Add("device", name).Add("log", line.text).Text());
            break;
        case CopyLine::Kind::Box:
            m_out.Line(Tag(name) + line.caption + ": " + line.text,
                       JsonObject().Add("device", name).Add("box", line.text).Add("caption", line.caption).Text());
            break;
        case CopyLine::Kind::Text:
            m_out.Line(Tag(name) + line.text, JsonObject().Add("device", name).Add("text", line.text).Text());
            break;
        case CopyLine::Kind::Error:
            m_out.Note(Tag(name) + line.text);
            break;
        }
    }

    // The table tells the states and outcomes at the end.
    void StateChanged(std::size_t, BenchState) override {}
    void Outcome(std::size_t, const BenchResult&) override {}

    void Summary(const std::vector<BenchResult>& results) override
    {
        if (m_out.GetMode() == ConsoleOutput::Mode::Json) {
            m_out.Json(SummaryJson(results));
            return;
        }
        m_out.Line("");
        for (const std::string& line : SummaryTable(results))
            m_out.Line(line);
    }

private:
    void Comparison(const AttachedDevice& d, const VersionInfo& file)
    {
        std::istringstream lines(ComparisonText(file, d.info));
        bool first = true;
        for (std::string line; std::getline(lines, line); first = false)
            m_out.Line(Tag(d.name) + line,
                       first ? JsonObject()
                                   .Add("device", d.name)
                                   .Add("compare",
                                        JsonObject().Add("file", VersionJson(file)).Add("target", VersionJson(d.info)))
                                   .Text()
                             : std::string());
    }

    const BenchRequest& m_request;
    ConsoleOutput& m_out;
};

} // namespace

int RunBenchUpgrade(DeviceHost& host, const BenchRequest& request, ConsoleOutput& out,
                    const std::atomic<bool>& interrupted)
{
    BenchSettings settings;
    settings.image = request.image;
    settings.program = request.program;
    settings.hostArgs = request.hostArgs;
    settings.startCopy = request.startCopy;
    settings.waitForCopies = request.waitForCopies;
    ConsoleBench console(request, out);
    const BenchReport report = RunBench(host, settings, console, interrupted);
    return report.imageRefused ? kExitRefused : BenchExitStatus(report.results);
}
