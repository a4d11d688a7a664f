/*
 * Gives each recorder layout its fixed window size.
 */
#include "Views/Recording/RecorderLayout.hpp"

namespace quillet {

QSize windowSize(RecorderLayout layout) {
    switch (layout) {
    case RecorderLayout::message:
        return {320, 150};
    case RecorderLayout::card:
        return {320, 330};
    case RecorderLayout::pill:
        return {212, 44};
    case RecorderLayout::detail:
        return {800, 580};
    }
    // Reached only by a value outside the enumerators.
    return {320, 150};
}

} // namespace quillet
