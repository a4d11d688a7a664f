// Shown over the document while its editor holds unsaved text and the file on disk changed
// since it was loaded: merge the two, keep the user's text, or take the file's. Each button
// calls the editor, which clears the clash (and so removes the banner); a merge that leaves
// regions both sides changed tells the user so in the model's notice.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/ReaderView/FloatingCard.hpp"

#include <memory>
#include <optional>

class QPushButton;

namespace quillet {

class ConflictBanner final : public FloatingCard {
    Q_OBJECT

public:
    static constexpr const char* title = "这篇文档刚在外部被改动了";
    static constexpr const char* detail = "可能是 agent 或其他编辑器。你的修改还没保存。";

    ConflictBanner(AppModel& model, std::shared_ptr<EditorControlling> editor, QWidget* parent = nullptr);

    // The notice after a merge that left `regions` regions both sides changed; none for 0.
    static std::optional<std::string> mergeNotice(int regions);

    QPushButton* mergeButton() const { return merge_; }
    QPushButton* keepMineButton() const { return keepMine_; }
    QPushButton* takeTheirsButton() const { return takeTheirs_; }

private:
    AppModel& model_;
    std::shared_ptr<EditorControlling> editor_;
    QPushButton* merge_ = nullptr;
    QPushButton* keepMine_ = nullptr;
    QPushButton* takeTheirs_ = nullptr;
};

} // namespace quillet
