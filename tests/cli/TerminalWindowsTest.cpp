#include "cli/Terminal.h"

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Standard input replaced by a pipe whose writing end the test holds; the
// old input comes back when the fixture goes.
class PipedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreatePipe(&m_read, &m_write, nullptr, 0));
        m_old = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, m_read);
    }
    void TearDown() override
    {
        SetStdHandle(STD_INPUT_HANDLE, m_old);
        CloseWriter();
        CloseHandle(m_read);
    }
    void Write(const std::string& text)
    {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(m_write, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    }
    void CloseWriter()
    {
        if (m_write != nullptr)
            CloseHandle(m_write);
        m_write = nullptr;
    }

    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
    HANDLE m_old = nullptr;
};

TEST_F(PipedInput, LinesComeWithoutTheirEndsAndTheLastOneWithoutItsEndCounts)
{
    EXPECT_FALSE(StdinIsTerminal());
    Write("yes\r\n\nGröße\nno");
    CloseWriter();
    const std::atomic<bool> interrupted{false};
    EXPECT_EQ(ReadInputLine(interrupted), "yes");
    EXPECT_EQ(ReadInputLine(interrupted), "");
    EXPECT_EQ(ReadInputLine(interrupted), "Größe");
    EXPECT_EQ(ReadInputLine(interrupted), "no");
    EXPECT_EQ(ReadInputLine(interrupted), std::nullopt);
}

TEST_F(PipedInput, AnInterruptEndsTheWaitForALine)
{
    std::atomic<bool> interrupted{false};
    Write("half a li");
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> line = std::string("not yet");
    // The reader polls the flag every few milliseconds; the writer stays open.
    std::thread reader([&] { line = ReadInputLine(interrupted); });
    Sleep(50); // the reader is waiting for the rest by now, or sees the flag at once
    interrupted.store(true);
    reader.join();
    EXPECT_EQ(line, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
