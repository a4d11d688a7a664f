// How every view writes a path for the user: inside the home folder as "~" and the rest.
// Only a whole folder name counts: "/home/al" does not contain "/home/alice/x", which stays as
// it is. Plain text in, plain text out; the home folder is given so tests need no real home.
#pragma once

#include <QString>

namespace quillet {

class TildePath {
public:
    // "~" when `path` is the home folder, "~/rest" when it lies below it, else `path` unchanged.
    static QString abbreviated(const QString& path, const QString& home);
    // A scan root's name: "用户目录（~）" for the home folder itself, else `abbreviated`.
    static QString rootTitle(const QString& path, const QString& home);
    // Whether `path` is the home folder or lies below it.
    static bool isInside(const QString& path, const QString& home);
    // The current user's home folder.
    static QString home();
};

} // namespace quillet
