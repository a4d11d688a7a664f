// The reader toolbar's menu "格式" and its content, which the floating format bar's paragraph
// menu shares: the inline styles as a row of toggles, then the paragraph styles in three
// groups, each checked from the format state at the selection. Choosing an item performs the
// command once; the check marks change only when the page reports the new state. Also the
// fixed orders of the commands in the menu and the bar and the symbol of each. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/FormatCommand.hpp"
#include "Reader/FormatState.hpp"

#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace quillet {

// The inline styles, in the order of the palette row.
inline constexpr FormatCommand formatPalette[] = {FormatCommand::strong, FormatCommand::emphasis,
                                                  FormatCommand::underline, FormatCommand::strikethrough,
                                                  FormatCommand::highlight};
// The paragraph styles in their three groups.
const std::vector<std::vector<FormatCommand>>& formatParagraphStyles();
// The symbol a command shows in the palette and the format bar.
QString symbolName(FormatCommand command);

struct FormatMenuItems {
    // Whether the menu starts with the palette's inline styles (the format bar shows them as
    // buttons of its own).
    enum class Palette : bool { omitted, included };
    // Fills the menu: without a state nothing is checked and nothing disabled.
    static void fill(QMenu* menu, const std::optional<FormatState>& state, Palette palette,
                     const std::function<void(FormatCommand)>& perform);
};

// The toolbar's "格式" button with its menu, enabled while the model can format; in source
// mode nothing in it is checked.
class FormatMenu final : public QToolButton {
    Q_OBJECT

public:
    FormatMenu(AppModel& model, std::function<FormatState()> formatState, QWidget* parent = nullptr);
    // Rebuilds the menu's content and enabling.
    void refresh();
    QMenu* formatMenu() const { return menu_; }

private:
    AppModel& model_;
    std::function<FormatState()> formatState_;
    QMenu* menu_ = nullptr;
};

} // namespace quillet
