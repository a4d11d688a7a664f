// The reader column's state until the web-view reader exists: it shows no document, keeps the
// zoom and the right panel's visibility in the settings the real reader reads ("reader.zoom",
// "reader.showOutline"), and its find bar has nothing to search. Main thread only.
#pragma once

#include "Reader/ReaderControlling.hpp"
#include "Reader/ReaderViewState.hpp"

namespace quillet {

class ReaderStandIn final : public ReaderControlling, public ReaderViewState {
public:
    ReaderStandIn();

    // ReaderControlling
    std::optional<DocumentRecord> document() const override { return std::nullopt; }
    void markMissing() override {}
    void update(const DocumentRecord&) override {}
    QCoro::Task<> reload(const DocumentRecord&, const LinkTargetIndex&) override { co_return; }
    void clear() override {}

    // ReaderViewState
    double zoom() const override { return zoom_; }
    void setZoom(double zoom) override;
    void zoomIn() override;
    void zoomOut() override;
    bool isOutlineVisible() const override { return outlineVisible_; }
    void setOutlineVisible(bool visible) override;
    QString findText() const override { return findText_; }
    bool isFindBarVisible() const override { return findBarVisible_; }
    void setFindBarVisible(bool visible) override;
    void findNext() override {}
    void findPrevious() override {}
    void printDocument(QWidget*) override {}

private:
    double zoom_ = 1.0;
    bool outlineVisible_ = false;
    bool findBarVisible_ = false;
    QString findText_;
};

} // namespace quillet
