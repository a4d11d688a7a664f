// The symbol of a folder: purple sparkles for a smart folder, a plain folder otherwise. Rows
// with an emoji show the emoji instead.
#pragma once

#include <QIcon>

namespace quillet {

class CollectionIcon {
public:
    explicit CollectionIcon(bool isSmart) : isSmart_(isSmart) {}

    QIcon icon() const;
    // The purple of smart folders.
    static QColor smartColor();

private:
    bool isSmart_;
};

} // namespace quillet
