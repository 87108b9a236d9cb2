#pragma once

// Runs the current test again inside a umockdev testbed, for tests of the
// system host: sysfs, the udev properties and the device nodes of a
// description file replace the machine's own in the inner run, which makes
// the assertions.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

inline constexpr char kUmockdevInnerRun[] = "JTKZ_UMOCKDEV_INNER_RUN";

inline bool InsideUmockdevTestbed()
{
    return qEnvironmentVariableIsSet(kUmockdevInnerRun);
}

// Sanitizer runtimes want to come first among the loaded libraries; under
// umockdev its preload library does.
inline QProcessEnvironment UmockdevInnerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kUmockdevInnerRun, "1");
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    return env;
}

// Runs this very test again under `launcher` (umockdev-run with its
// arguments, or umockdev-wrapper), in `env`; fails with the inner run's
// output unless it passed.
inline void RunThisTestUnder(const QString& launcher, QStringList arguments, const QProcessEnvironment& env)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    arguments << QCoreApplication::applicationFilePath()
              << QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.setProcessEnvironment(env);
    inner.start(launcher, arguments);
    ASSERT_TRUE(inner.waitForStarted(10000))
        << launcher.toStdString() << " cannot start (" << inner.errorString().toStdString()
        << "); `. scripts/setup checks` installs the umockdev package";
    ASSERT_TRUE(inner.waitForFinished(120000)) << "the run inside the testbed did not end";
    const std::string output = inner.readAll().toStdString();
    ASSERT_EQ(inner.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(inner.exitCode(), 0) << output;
    // A filter that matched nothing would pass too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Runs this very test inside a testbed made of `description`.
inline void RunInsideUmockdevTestbed(const char* description)
{
    RunThisTestUnder("umockdev-run", {"--device", description, "--"}, UmockdevInnerEnvironment());
}
