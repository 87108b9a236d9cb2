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

TEST(DemoWithZirsim, HeadlessDemoUpgradesTheDeviceZirsimPlays)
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

    QProcess demo;
    demo.start(JTKZ_DEMO,
               Args({"--headless", "--host", host.string(), "--image", image.string(), "--time-scale", "0.02"}));
    ASSERT_TRUE(demo.waitForFinished(60000)) << "the demo did not end";
    const std::string out = demo.readAllStandardOutput().toStdString();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    for (const char* line :
         {"[ports] ZIR Virtual Port (COM5)\n",
          "[compare] 2.1.0.7 0x1A2B Jan 15 2024 10:20:30 | 1.0.5.2 0x1A2B Jan 15 2024 10:20:30\n",
          "[log] Resetting target.\n", "[log] ZIRBootload found at E:\\\n", "[log] Erasing old firmware\n",
          "[log] Upgrading with KZ_2_1_0_7.BIN.\n", "[log] Upgrade successful.\n", "[log] \n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;

    device.terminate();
    ASSERT_TRUE(device.waitForFinished(10000));
    EXPECT_EQ(device.exitCode(), 0);
    const std::string played = device.readAllStandardOutput().toStdString();
    EXPECT_NE(played.find("started application 2.1.0.7"), std::string::npos) << played;
}

} // namespace
