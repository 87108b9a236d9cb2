#include "cli/ImageAccess.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Far beyond an open that does not wait, and short of the runner's limit.
constexpr auto kPrompt = 10s;

// A FIFO opens at once, whether or not anybody writes to it: it is not this
// check's to refuse (the window's own refuses anything but a regular file),
// and an open that waited for a writer would hang the program before it
// said anything.
TEST(ImageOpenError, AFifoWithoutAWriterOpensAtOnce)
{
    const TempDir dir;
    const std::string fifo = (dir / "KZ_2_1_0_7.BIN").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::packaged_task<std::optional<std::string>()> check([&] { return ImageOpenError(fifo); });
    std::future<std::optional<std::string>> why = check.get_future();
    std::thread checking(std::move(check));
    const bool answered = why.wait_for(kPrompt) == std::future_status::ready;
    if (!answered) {
        // A writer ends the wait, so that a hang fails the test instead of
        // leaving it blocked.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        checking.join();
        if (writer >= 0)
            close(writer);
        FAIL() << "the check waited for a writer";
    }
    checking.join();
    EXPECT_EQ(why.get(), std::nullopt);
}

} // namespace
