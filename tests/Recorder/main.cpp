// The recorder suite runs under a QCoreApplication: the recorder, the hub and the open
// recordings link no widgets, and the fakes stand in for the microphone, the recogniser and
// the player.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The system locale picks the recogniser's language; the tests that need another say so.
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
