// The context menu of a tag: rename and emoji through the name-and-icon sheet, its colour, its
// place in the sidebar, and deleting it at once (the documents keep everything else). Every
// item calls the model; the sheet is opened by whoever owns it, through `editing`.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/Sheets/NameIconSheet.hpp"

#include <QMenu>
#include <functional>

namespace quillet {

class TagMenu final : public QMenu {
    Q_OBJECT

public:
    TagMenu(AppModel& model, const TagSummary& tag, std::function<void(NameIconSheet::Target)> editing,
            QWidget* parent = nullptr);

    // "circle.fill" tinted with the colour, or the untinted "circle" for none.
    static QIcon colorIcon(TagColor color);
};

} // namespace quillet
