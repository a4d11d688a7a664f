/*
 * Chooses between two symbols by one flag; only the smart one has a fixed colour.
 */
#include "Views/TagViews/CollectionIcon.hpp"

#include "Views/Symbol.hpp"

namespace quillet {

QColor CollectionIcon::smartColor() {
    return QColor(0xaf, 0x52, 0xde);
}

QIcon CollectionIcon::icon() const {
    return isSmart_ ? Symbol::icon("sparkles", smartColor()) : Symbol::icon("folder");
}

} // namespace quillet
