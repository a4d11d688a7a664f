/*
 * Looks up a colour's Chinese label by its code, so the array must keep enum order.
 */
#include "LibraryCore/Models/TagColor.hpp"

namespace quillet {

std::string_view displayName(TagColor color) {
    static constexpr std::array<std::string_view, 8> names{
        "无颜色", "红色", "橙色", "黄色", "绿色", "蓝色", "紫色", "灰色",
    };
    return names[static_cast<std::size_t>(color)];
}

} // namespace quillet
