// The demo and zirsim as two processes sharing one host directory, as a user
// would run them.
#include "sim/ImageBuilder.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QStringList Args(std::initializer_list<std::string> args)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    return list;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct ZirsimCase {
    const char* name;
    bool givenImage; // --image, or the demo's built-in image
};

class DemoWithZirsim : public ::testing::TestWithParam<ZirsimCase> {};

TEST_P(DemoWithZirsim, HeadlessDemoUpgradesTheDeviceZirsimPlays)
{
    TempDir dir;
    const fs::path host = dir / "host";
    fs::create_directories(host);
    ImageSpec recipe;
    recipe.version = {2, 1, 0, 7};
    const fs::path image = dir / "KZ_2_1_0_7.BIN";
    ASSERT_TRUE(WriteImage(image, recipe));

    QProcess device;
    device.start(JTKZ_ZIRSIM, Args({"--host", host.string(), "--version", "1.0.5.2", "--time-scale", "0.02"}));
    ASSERT_TRUE(device.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(host / "ports") && !fs::is_empty(host / "ports"); }, 10000));

    QStringList demoArgs = Args({"--headless", "--host", host.string(), "--time-scale", "0.02"});
    if (GetParam().givenImage)
        demoArgs << "--image" << QString::fromStdString(image.string());
    QProcess demo;
    demo.start(JTKZ_DEMO, demoArgs);
    ASSERT_TRUE(demo.waitForFinished(60000)) << "the demo did not end";
    const std::string out = demo.readAllStandardOutput().toStdString();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    const std::string compared =
        GetParam().givenImage ? "[compare] 2.1.0.7 0x1A2B Jan 15 2024 10:20:30 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30\n"
                              : "[compare] 2.1.0.7 0x5A5A Dec  1 2026 09:30:00 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30\n";
    for (const std::string& line :
         {std::string("[ports] ZIR Virtual Port (COM5)\n"), compared, std::string("[log] Resetting target.\n"),
          std::string("[log] ZIRBootload found at E:\\\n"), std::string("[log] Erasing old firmware\n"),
          std::string("[log] Upgrading with KZ_2_1_0_7.BIN.\n"), std::string("[log] Upgrade successful.\n"),
          std::string("[log] \n")})
        EXPECT_TRUE(Contains(out, line)) << line << "\nin:\n" << out;
    if (GetParam().givenImage) {
        EXPECT_TRUE(Contains(out, "[file] " + image.string() + "\n")) << out;
    } else {
        // The built-in image is the demo's own, never put into the user's
        // host folder.
        EXPECT_TRUE(Contains(out, "/KZ_2_1_0_7.BIN\n")) << out;
        EXPECT_FALSE(Contains(out, "[file] " + dir.Path().string())) << out;
    }

    device.terminate();
    ASSERT_TRUE(device.waitForFinished(10000));
    EXPECT_EQ(device.exitCode(), 0);
    const std::string played = device.readAllStandardOutput().toStdString();
    EXPECT_TRUE(Contains(played, "started application 2.1.0.7")) << played;
}

INSTANTIATE_TEST_SUITE_P(Images, DemoWithZirsim,
                         ::testing::Values(ZirsimCase{"GivenImage", true}, ZirsimCase{"BuiltInImage", false}),
                         [](const ::testing::TestParamInfo<ZirsimCase>& info) { return std::string(info.param.name); });

} // namespace
