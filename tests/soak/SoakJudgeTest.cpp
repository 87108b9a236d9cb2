// soak-judge as the Windows soak runs it: a story on its input, a fault on
// its command line, the verdict in its output and its exit status.
#include "soak/FaultEvidence.h"

#include <QProcess>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Story = std::vector<std::string>;

struct Verdict {
    int status = -1;
    std::string out;
    std::string err;
};

Verdict Judge(const QStringList& arguments, const Story& story)
{
    QProcess judge;
    judge.start(JTKZ_SOAK_JUDGE, arguments);
    for (const std::string& line : story)
        judge.write(QByteArray::fromStdString(line + "\n"));
    judge.closeWriteChannel();
    if (!judge.waitForFinished(30000)) {
        ADD_FAILURE() << "soak-judge did not end";
        return {};
    }
    EXPECT_EQ(judge.exitStatus(), QProcess::NormalExit);
    return {judge.exitCode(), judge.readAllStandardOutput().toStdString(), judge.readAllStandardError().toStdString()};
}

TEST(SoakJudge, GivesMissedFaultsVerdict)
{
    const std::string pulled = "[user] pulls the device's cable";
    const std::string removed = "[device] power removed";
    const std::string started = "[device] started application 1.0.6.0";
    const struct {
        const char* fault;
        Story story;
    } cases[] = {
        {"answer-no", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]", "[ui] [compare] file 1.0.6.0"}},
        {"answer-no", {"[ui] [ports] ZIR Virtual Port (COM5)", "[ui] [file]"}},
        // Only the order of the lines tells these two apart: the pipe keeps it.
        {"drive-vanishes", {pulled, removed, started}},
        {"drive-vanishes", {pulled, started, removed}},
        {"remounts", {"[device] attached drive E", removed, "[device] power connected", "[device] attached drive F"}},
        {"second-answering", {"[ui] [ports] ZIR Virtual Port (COM5)"}},
        {"silent", {}},
        {"none", {}},
        // A line of the program's log in any script.
        {"write-protected", {"[log] Ошибка: 固件", "[log] Erasing old firmware"}},
        {"close-in-dialog", {"[user] closes the window during a dialog (compare)"}},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> missed = soak::MissedFault(c.fault, c.story);
        const Verdict verdict = Judge({c.fault}, c.story);
        EXPECT_EQ(verdict.status, missed ? 1 : 0) << c.fault;
        EXPECT_EQ(verdict.out, missed ? "missed: " + *missed + "\n" : "") << c.fault;
        EXPECT_EQ(verdict.err, "") << c.fault;
    }
}

// A fault it cannot judge is no verdict: the soak that asked must hear of it.
TEST(SoakJudge, RefusesWhatItCannotJudge)
{
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"a fault named otherwise", {"drive-moves"}},
        {"no fault", {}},
        {"two faults", {"silent", "late"}},
    };
    for (const auto& c : cases) {
        const Verdict verdict = Judge(c.arguments, {"[device] received info request"});
        EXPECT_EQ(verdict.status, 2) << c.what;
        EXPECT_EQ(verdict.out, "") << c.what;
        EXPECT_NE(verdict.err, "") << c.what;
    }
}

} // namespace
