// What the view tests share: the model fixture with the Chinese locale pinned, so counts are
// grouped as a user in China sees them ("1,234").
#pragma once

#include "ModelTestSupport.hpp"

#include <QLocale>

namespace quillet::testing {

class ChineseViewTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        // Delayed searches and reloads a test started end before the model goes, so their
        // suspended tasks are not left behind.
        timers->advance(std::chrono::hours(1));
        settle();
        ModelTest::TearDown();
    }
};

} // namespace quillet::testing
