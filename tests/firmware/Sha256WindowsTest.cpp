/*
 * Checks on Windows that Sha256OfFile gives either a file's digest or the exact reason for
 * refusing it. Two parameter tables drive the plain refusals and the files another handle keeps
 * open, and each such case works in a TempDir of its own. The pipe test hashes on a worker thread
 * instead, so that a read that blocks can be timed, ended from the server's side and reported as a
 * failure.
 */
#include "firmware/Sha256.h"
#include "host/SystemError.h"
#include "host/Win32Handle.h"
#include "support/TempDir.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// SHA-256 of the three bytes "abc", which the held-open cases write as their image.
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Far beyond a refusal that reads nothing, and short of the runner's limit.
constexpr auto kPrompt = 10s;

// Carries both results of one hash out of the worker thread through a single future.
struct Outcome {
    std::optional<std::string> digest;
    std::string error;
};

struct RefusalCase {
    const char* name;
    // Called in the test's body, because the TempDir it builds in exists only there; it creates
    // whatever the case needs and returns the path to hash.
    std::function<fs::path(const TempDir&)> make;
    // Compared whole, so a refusal that reports the wrong system error fails too.
    std::string reason;
};

class Sha256OfFileRefusalWindows : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Sha256OfFileRefusalWindows, GivesNoDigestButTheReason)
{
    const RefusalCase& c = GetParam();
    const TempDir dir;
    std::string error;
    EXPECT_EQ(Sha256OfFile(c.make(dir), &error), std::nullopt);
    EXPECT_EQ(error, c.reason);
}

// The first two rows differ in what is absent: the last name alone gives ERROR_FILE_NOT_FOUND, a
// parent folder gives ERROR_PATH_NOT_FOUND. NUL exists as a device, so its reason is
// kNotARegularFile and not a system error's text.
INSTANTIATE_TEST_SUITE_P(
    Table, Sha256OfFileRefusalWindows,
    ::testing::Values(RefusalCase{"Missing", [](const TempDir& dir) { return dir / "absent.BIN"; },
                                  FileErrorText(ERROR_FILE_NOT_FOUND)},
                      RefusalCase{"InAMissingFolder", [](const TempDir& dir) { return dir / "absent" / "image.BIN"; },
                                  FileErrorText(ERROR_PATH_NOT_FOUND)},
                      RefusalCase{"Folder",
                                  [](const TempDir& dir) {
                                      fs::create_directory(dir / "folder.BIN");
                                      return dir / "folder.BIN";
                                  },
                                  FileErrorText(ERROR_ACCESS_DENIED)},
                      RefusalCase{"NulDevice", [](const TempDir&) { return fs::path(L"NUL"); }, kNotARegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe's read would wait for its writer; the server closing its end ends
// such a wait, so that the test fails instead of hanging.
TEST(Sha256OfFileWindows, RefusesAPipeWithoutWaitingForItsWriter)
{
    // Pipe names are shared by the whole machine; the process id keeps two runs at the same time
    // apart.
    const std::wstring name = L"\\\\.\\pipe\\jtkz-sha256-" + std::to_wstring(GetCurrentProcessId());
    // Outbound means that the server writes and the client reads, so opening the pipe for reading
    // is allowed. Nothing is ever written to it, so a read would block.
    UniqueHandle server(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server.valid()) << GetLastError();

    std::packaged_task<Outcome()> hashing([&] {
        Outcome outcome;
        outcome.digest = Sha256OfFile(fs::path(name), &outcome.error);
        return outcome;
    });
    std::future<Outcome> result = hashing.get_future();
    std::thread worker(std::move(hashing));
    // The time limit ends only this wait, not the task, which may still be blocked in its read.
    const bool answered = result.wait_for(kPrompt) == std::future_status::ready;
    if (!answered) {
        // Disconnecting needs the handle, so it comes before the reset that closes it.
        DisconnectNamedPipe(server.get());
        server.reset();
    }
    // Destroying a thread that was not joined would terminate the program, so no ASSERT, which
    // returns early, may stand between the thread's start and this join.
    worker.join();
    const Outcome outcome = result.get();
    EXPECT_TRUE(answered) << "the hash waited for the pipe's writer";
    EXPECT_EQ(outcome.digest, std::nullopt);
    EXPECT_EQ(outcome.error, kNotARegularFile);
}

// The access the other program holds, and the sharing it grants to whoever opens the file after
// it.
struct HolderCase {
    const char* name;
    DWORD access;
    DWORD share;
};

class Sha256OfFileHeldOpen : public ::testing::TestWithParam<HolderCase> {};

// The user's image may be open in another program (an editor, a copy still
// under way, Explorer about to delete it): reading it must not need that
// program to share more than reading.
TEST_P(Sha256OfFileHeldOpen, ReadsAFileAnotherProgramWritesOrDeletes)
{
    const HolderCase& c = GetParam();
    const TempDir dir;
    // The temporary stream is closed at the end of this statement, so its bytes are written and
    // its handle is gone before the holder opens the file.
    std::ofstream(dir / "image.BIN", std::ios::binary) << "abc";
    // Windows checks sharing both ways: a later open must itself share the access already held.
    // With "Writing" the holder has GENERIC_WRITE and shares reading alone, so the hash's open
    // succeeds only if it shares writing.
    const UniqueHandle holder(CreateFileW((dir / "image.BIN").c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid()) << GetLastError();

    std::string error;
    EXPECT_EQ(Sha256OfFile(dir / "image.BIN", &error), kAbcDigest) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, Sha256OfFileHeldOpen,
                         ::testing::Values(HolderCase{"Reading", GENERIC_READ, FILE_SHARE_READ},
                                           HolderCase{"Writing", GENERIC_WRITE, FILE_SHARE_READ},
                                           HolderCase{"Deleting", DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
