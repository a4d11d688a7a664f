// What the shell tests share: the model fixture's temporary home, widgets found by their text,
// and an editor double that writes its text to a real file.
#pragma once

#include "ModelTestSupport.hpp"
#include "Support/BackgroundCall.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <fstream>
#include <qcoro/qcorofuture.h>
#include <sstream>

namespace quillet::testing {

template <class W = QWidget> W* findByText(QWidget* root, const QString& text) {
    for (auto* widget : root->findChildren<W*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text() == text) return widget;
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->text() == text)
            return widget;
    }
    return nullptr;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Saves its text to `path` off the main thread when it differs from the base and no conflict
// is open; with a conflict it writes nothing and keeps its text.
class SavingEditor final : public EditorControlling {
public:
    SavingEditor(std::string path, std::string base, std::string text)
        : path_(std::move(path)), base_(std::move(base)), text_(std::move(text)) {}

    DocumentRecord document() const override { return {}; }
    void setDocument(const DocumentRecord&) override {}
    void setLinkIndex(const LinkTargetIndex&) override {}
    void setInitialPlacement(std::optional<TopPlacement>) override {}
    QCoro::Task<> externalFileChanged() override { co_return; }
    std::string text() const override { return text_; }
    std::string base() const override { return base_; }
    void setText(const std::string& text) override { text_ = text; }
    QCoro::Task<> saveIfNeeded() override {
        ++saves;
        if (text_ == base_ || hasConflict) co_return;
        auto path = path_;
        auto text = text_;
        auto writing = BackgroundCall::run([path, text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ofstream(path, std::ios::binary) << text;
        });
        co_await writing;
        base_ = text_;
    }

    bool hasConflict = false;
    int saves = 0;

private:
    std::string path_;
    std::string base_;
    std::string text_;
};

} // namespace quillet::testing
