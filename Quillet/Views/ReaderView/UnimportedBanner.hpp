// Shown over a document that is not part of the library (left out, a dependency or in a held
// project): bring it in, or bring in its whole folder (its project, when held). An ignored
// document is only restored, so it offers the first button alone.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/ReaderView/FloatingCard.hpp"

class QPushButton;

namespace quillet {

class UnimportedBanner final : public FloatingCard {
    Q_OBJECT

public:
    UnimportedBanner(AppModel& model, DocumentRecord document, const QString& home,
                     QWidget* parent = nullptr);

    // The folder "收录整个文件夹" brings in, written with "~" for the home folder: a held
    // document's project, else the document's own folder.
    static QString folderText(const DocumentRecord& document, const QString& home);

    QPushButton* includeButton() const { return include_; }
    // None for an ignored document.
    QPushButton* includeFolderButton() const { return includeFolder_; }

private:
    AppModel& model_;
    DocumentRecord document_;
    QPushButton* include_ = nullptr;
    QPushButton* includeFolder_ = nullptr;
};

} // namespace quillet
