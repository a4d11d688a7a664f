// The import choices as a form: one checkbox per present import group in the sections
// "AI 工具" and "位置", then the age menu. It keeps no state: it is rebuilt whenever the
// filter, the summary or the last scan report changes, and every change goes to the model at
// once. The model's `isPresent` decides which groups are offered at all.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QVBoxLayout;

namespace quillet {

class ImportScopeForm final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* agePickerTitle = "只收这段时间里改过的";

    explicit ImportScopeForm(AppModel& model, QWidget* parent = nullptr);

    // The note under a group's title, empty for most groups.
    static QString note(ImportScopeGroup group);

public slots:
    void rebuild();

private:
    void addSection(QVBoxLayout* layout, ImportScopeSection section);
    QWidget* checkbox(ImportScopeGroup group);
    void addAgePicker(QVBoxLayout* layout);

    AppModel& model_;
    QWidget* content_ = nullptr;
};

} // namespace quillet
