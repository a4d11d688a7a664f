/*
 * Pins the exact window size, width before height, that windowSize gives for the message, card,
 * pill and detail layouts.
 */
#include "Views/Recording/RecorderLayout.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(RecorderLayout, EachLayoutHasItsWindowSize) {
    EXPECT_EQ(windowSize(RecorderLayout::message), QSize(320, 150));
    EXPECT_EQ(windowSize(RecorderLayout::card), QSize(320, 330));
    EXPECT_EQ(windowSize(RecorderLayout::pill), QSize(212, 44));
    EXPECT_EQ(windowSize(RecorderLayout::detail), QSize(800, 580));
}

} // namespace
} // namespace quillet
