// What a start of the program was asked to open, as URL texts: arguments that begin with a
// scheme are kept as written (a link's scheme is compared as written later on); any other
// argument is a path, made absolute against the starting directory and written as a file URL.
// Options (arguments beginning with "-") are Qt's or the desktop's, not documents.
#pragma once

#include <QStringList>

namespace quillet {

class LaunchArguments {
public:
    static QStringList urls(const QStringList& arguments, const QString& workingDirectory);
};

} // namespace quillet
