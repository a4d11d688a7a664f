// What a one-line notice of the application model tells the user: that something was done
// (information), or that what they asked for was not done or failed (refusal). The kind gives
// the notice's alert its title and icon; the notice's text says what happened. Plain values,
// any thread; cannot fail.
#pragma once

#include <string_view>

namespace quillet {

enum class NoticeKind { information, refusal };

// The alert's title: "完成" for information, "未能完成" for a refusal.
constexpr std::string_view noticeTitle(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::information:
        return "完成";
    case NoticeKind::refusal:
        return "未能完成";
    }
    return "完成";
}

} // namespace quillet
