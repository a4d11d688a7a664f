// The shell suite runs under a QApplication on the offscreen platform, with the reader's URL
// scheme registered first, as the program does.
#include "QuilletApp/QuilletApp.hpp"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    quillet::QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
