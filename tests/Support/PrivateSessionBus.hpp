// Tests that talk to desktop services over the session bus run again, alone, in a child
// process under dbus-run-session, so they never reach (or disturb) a real desktop session.
//
//     if (!testing::onPrivateSessionBus()) return;
//
// In the child (QUILLET_PRIVATE_BUS set) it answers true and the test goes on; in the parent
// it runs the current test in the child, expects it to pass, and answers false.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace quillet::testing {

inline bool onPrivateSessionBus() {
    if (qEnvironmentVariableIsSet("QUILLET_PRIVATE_BUS")) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLET_PRIVATE_BUS", "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("dbus-run-session",
                {"--", QCoreApplication::applicationFilePath(),
                 QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return false;
}

} // namespace quillet::testing
