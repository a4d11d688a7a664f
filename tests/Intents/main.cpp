// The desktop actions' suite runs under a QCoreApplication on a session bus of its own
// (ctest starts it through dbus-run-session).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
