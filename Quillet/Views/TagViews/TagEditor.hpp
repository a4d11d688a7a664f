// The tags of one document as wrapping chips, with a field to add a tag by name and a menu of
// the library's other tags. The editor keeps no tag list of its own: every action goes to the
// model, the library writes and announces it, and the chips change when the embedding view
// hands over the document's new tags. Until then a chip whose button was just pressed keeps its
// look. Nothing here waits for the library or reports its outcome.
#pragma once

#include "Model/AppModel.hpp"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillet {

class FlowLayout;

// One chip: the tag's glyph and name, a mark for where it came from and the buttons that act
// on it. A pending AI suggestion can be confirmed or turned down; a tag written in the file
// has no button, since only editing the file removes it.
class TagChip final : public QWidget {
    Q_OBJECT

public:
    enum class Button { confirm, reject, remove };
    struct Look {
        QString mark;     // symbol name, empty for a manual tag
        QString markHelp; // the mark's help text
        std::vector<Button> buttons;
        bool warning = false; // the capsule of a tag waiting for confirmation
        bool operator==(const Look&) const = default;
    };
    static Look look(const DocumentTag& item);
    static QString help(Button button);

    TagChip(DocumentTag item, std::function<void()> remove, std::function<void()> confirm,
            std::function<void()> reject, QWidget* parent = nullptr);

    const DocumentTag& item() const { return item_; }
    // The button with that help text, or none.
    QToolButton* button(Button which) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTag item_;
};

class TagEditor final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t menuLimit = 30;

    // The library tags the menu offers: those not on the document (by id), in library order,
    // the first 30.
    static std::vector<TagSummary> menuTags(const std::vector<TagSummary>& library,
                                            const std::vector<DocumentTag>& tags);
    // "添加" is enabled while the text holds more than spaces and tabs (line breaks count).
    static bool canAdd(const QString& text);

    explicit TagEditor(AppModel& model, QWidget* parent = nullptr);

    // The document being edited (only its id is used) and its tags, shown in the order given.
    void setDocument(const DocumentRecord& document, std::vector<DocumentTag> tags);
    void setTags(std::vector<DocumentTag> tags);
    const std::vector<DocumentTag>& tags() const { return tags_; }

    // Adds the field's text as typed, then empties the field.
    void add();

    QLineEdit* nameField() const { return field_; }
    QPushButton* addButton() const { return addButton_; }
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* emptyLabel() const { return empty_; }
    std::vector<TagChip*> chips() const;

private:
    void rebuildChips();
    void fillMenu();
    void followLibraryTags();
    std::vector<std::int64_t> documentIDs() const;

    AppModel& model_;
    std::optional<std::int64_t> documentID_;
    std::vector<DocumentTag> tags_;
    QLabel* empty_ = nullptr;
    QWidget* chipArea_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
};

} // namespace quillet
