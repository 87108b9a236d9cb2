#include "firmware/Sha256.h"
#include "host/SystemError.h"
#include "host/UniqueFd.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Far beyond a refusal that opens nothing, and short of the runner's limit.
constexpr auto kPrompt = 10s;

struct Outcome {
    std::optional<std::string> digest;
    std::string error;
};

// A read that waited for a FIFO's writer would hang the test: a writer ends
// the wait, so that the case fails instead.
Outcome HashPromptly(const fs::path& path, bool& answered)
{
    std::packaged_task<Outcome()> hashing([&] {
        Outcome outcome;
        outcome.digest = Sha256OfFile(path, &outcome.error);
        return outcome;
    });
    std::future<Outcome> result = hashing.get_future();
    std::thread worker(std::move(hashing));
    answered = result.wait_for(kPrompt) == std::future_status::ready;
    if (!answered) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    worker.join();
    return result.get();
}

struct RefusalCase {
    const char* name;
    // Makes what the path names; the path to hash.
    std::function<fs::path(const TempDir&)> make;
    std::string reason;
};

class Sha256OfFileRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Sha256OfFileRefusal, GivesNoDigestButTheReasonAndWaitsForNothing)
{
    const RefusalCase& c = GetParam();
    const TempDir dir;
    const fs::path path = c.make(dir);

    bool answered = false;
    const Outcome outcome = HashPromptly(path, answered);
    EXPECT_TRUE(answered) << "the hash waited";
    EXPECT_EQ(outcome.digest, std::nullopt);
    EXPECT_EQ(outcome.error, c.reason);
}

fs::path Fifo(const TempDir& dir)
{
    fs::path path = dir / "fifo.BIN";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

fs::path Folder(const TempDir& dir)
{
    fs::create_directory(dir / "folder.BIN");
    return dir / "folder.BIN";
}

fs::path DanglingLink(const TempDir& dir)
{
    fs::create_symlink(dir / "gone.BIN", dir / "link.BIN");
    return dir / "link.BIN";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sha256OfFileRefusal,
    ::testing::Values(
        RefusalCase{"Missing", [](const TempDir& dir) { return dir / "absent.BIN"; }, FileErrorText(ENOENT)},
        RefusalCase{"InAMissingFolder", [](const TempDir& dir) { return dir / "absent" / "image.BIN"; },
                    FileErrorText(ENOENT)},
        RefusalCase{"UnderAFile",
                    [](const TempDir& dir) {
                        std::ofstream(dir / "file.BIN") << "abc";
                        return dir / "file.BIN" / "image.BIN";
                    },
                    FileErrorText(ENOTDIR)},
        RefusalCase{"Folder", Folder, FileErrorText(EISDIR)},
        RefusalCase{"DanglingLink", DanglingLink, FileErrorText(ENOENT)},
        RefusalCase{"FifoWithoutAWriter", Fifo, kNotARegularFile},
        RefusalCase{"CharacterDevice", [](const TempDir&) { return fs::path("/dev/null"); }, kNotARegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// The FIFO is refused by its name alone: an open of it, even one that did not
// wait, would reach whatever writes to it. Every open of it is seen.
TEST(Sha256OfFile, NeverOpensAFifo)
{
    const TempDir dir;
    const fs::path path = Fifo(dir);
    const UniqueFd opens(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(opens.valid());
    ASSERT_GE(::inotify_add_watch(opens.get(), path.c_str(), IN_OPEN), 0);

    bool answered = false;
    const Outcome outcome = HashPromptly(path, answered);
    EXPECT_TRUE(answered) << "the hash waited";
    EXPECT_EQ(outcome.error, kNotARegularFile);
    char events[256];
    EXPECT_EQ(::read(opens.get(), events, sizeof events), -1) << "the FIFO was opened";
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Sha256OfFile, RefusesAFileItMayNotRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of any permissions";
    const TempDir dir;
    std::ofstream(dir / "locked.BIN") << "abc";
    fs::permissions(dir / "locked.BIN", fs::perms::none);

    std::string error;
    EXPECT_EQ(Sha256OfFile(dir / "locked.BIN", &error), std::nullopt);
    EXPECT_EQ(error, FileErrorText(EACCES));
}

// The user may name the image through a link; the file it leads to is read.
TEST(Sha256OfFile, FollowsALinkToTheFile)
{
    const TempDir dir;
    std::ofstream(dir / "image.BIN") << "abc";
    fs::create_symlink(dir / "image.BIN", dir / "link.BIN");

    EXPECT_EQ(Sha256OfFile(dir / "link.BIN"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
