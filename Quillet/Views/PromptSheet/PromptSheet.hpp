// Packs documents into ready-to-paste prompts for a web AI chat: a purpose, an optional
// question, the changes since the last view when the purpose wants them, and a limit per part.
// Every change re-packs; packing large documents takes longer than a frame, so it runs off the
// main thread and only the newest result is shown (the parts shown until then stay). Each part
// can be copied; "复制并打开" copies the first and opens a chat page. Nothing is stored.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/PromptSheet/PromptForm.hpp"
#include "Views/SystemServices.hpp"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quillet {

class PromptSheet final : public QDialog {
    Q_OBJECT

public:
    struct Part {
        PromptChunk chunk;
        QString preview;
    };

    PromptSheet(AppModel& model, AppModel::PromptRequest request,
                std::shared_ptr<SystemServices> services = SystemServices::desktop(),
                QWidget* parent = nullptr);
    ~PromptSheet() override;

    const PromptForm& form() const { return form_; }
    const std::vector<Part>& parts() const { return parts_; }
    // Whether the documents have been loaded and the newest re-pack is shown.
    bool isSettled() const { return loaded_ && shownGeneration_ == generation_; }

    void chooseTemplate(const std::string& id);
    void setIncludeDiff(bool on);
    void setQuestion(const QString& question);
    void setMaxTokens(int maxTokens);
    void copy(int index);
    void copyAndOpen(const QString& address);

    QLabel* countLabel() const { return count_; }
    QLabel* introLabel() const { return intro_; }
    QCheckBox* diffSwitch() const { return diff_; }
    QComboBox* limitPicker() const { return limit_; }
    QPlainTextEdit* questionField() const { return question_; }
    QLabel* footerLabel() const { return footer_; }
    QToolButton* openButton() const { return open_; }
    // The title and copy button of each part shown, top to bottom.
    std::vector<QLabel*> partTitles() const;
    std::vector<QPushButton*> copyButtons() const;
    std::vector<QLabel*> previews() const;

private:
    void load();
    void repack();
    void showParts();
    void followOptions();

    AppModel& model_;
    AppModel::PromptRequest request_;
    std::shared_ptr<SystemServices> services_;
    PromptForm form_;
    std::vector<Part> parts_;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t shownGeneration_ = 0;

    QLabel* count_ = nullptr;
    QButtonGroup* purposes_ = nullptr;
    QLabel* intro_ = nullptr;
    QCheckBox* diff_ = nullptr;
    QComboBox* limit_ = nullptr;
    QPlainTextEdit* question_ = nullptr;
    QWidget* partList_ = nullptr;
    QVBoxLayout* partColumn_ = nullptr;
    QLabel* footer_ = nullptr;
    QToolButton* open_ = nullptr;
};

} // namespace quillet
