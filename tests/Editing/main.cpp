// The editing session's suite runs under a QCoreApplication: the live document and the editor
// controller use Qt Core only (timers, signals, the event loop).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
