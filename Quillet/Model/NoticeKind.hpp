// What a one-line notice of the application model tells the user: that something was done
// (information), or that what they asked for was not done or failed (refusal). The notice's
// text says what happened; the kind picks the title and icon of its alert, one row per kind
// in the alert's table. Plain values, any thread; cannot fail.
#pragma once

namespace quillet {

// A new kind goes last and gets its row in the alert's table, or the build fails.
enum class NoticeKind { information, refusal };

} // namespace quillet
