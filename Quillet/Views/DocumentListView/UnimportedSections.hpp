// What "未收录" shows in place of a list: "已扫描，不显示" (held project folders, dependency
// folders, documents the user removed and duplicate copies) and "没勾选的来源" (source groups
// that are switched off but present), one row per kind with a button that leads to it or
// brings it in. The rows are plain values from the model; the view draws them.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillet {

struct UnimportedEntry {
    enum class Action { confirmHeld, showDependencies, showIgnored, importGroup };

    QString title;
    QString symbol;
    std::optional<QString> detail; // the count at the trailing edge
    QString actionTitle;
    Action action = Action::confirmHeld;
    ImportScopeGroup group = ImportScopeGroup::claudeCode; // for importGroup
    std::string root;                                      // a held project's folder
    bool operator==(const UnimportedEntry&) const = default;
};

struct UnimportedSection {
    QString title;
    std::vector<UnimportedEntry> rows;
    bool operator==(const UnimportedSection&) const = default;
};

// One row: symbol and title, the detail in secondary digits, the button at the trailing edge.
// Clicking the row outside its button selects nothing.
class UnimportedRow final : public QWidget {
    Q_OBJECT

public:
    UnimportedRow(const QString& title, const QString& symbol, const std::optional<QString>& detail,
                  QPushButton* action, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString detail() const;
    QPushButton* actionButton() const { return action_; }

private:
    QString title_;
    QLabel* detail_ = nullptr;
    QPushButton* action_ = nullptr;
};

class UnimportedSections final : public QWidget {
    Q_OBJECT

public:
    // The sections shown, top to bottom; none when nothing stays outside.
    static std::vector<UnimportedSection> sections(const AppModel& model);
    static void perform(AppModel& model, const UnimportedEntry& entry);

    explicit UnimportedSections(AppModel& model, QWidget* parent = nullptr);

    const std::vector<UnimportedSection>& shown() const { return shown_; }
    std::vector<UnimportedRow*> rows() const;

private slots:
    void refresh();

private:
    AppModel& model_;
    QVBoxLayout* content_ = nullptr;
    std::vector<UnimportedSection> shown_;
    bool built_ = false;
};

} // namespace quillet
