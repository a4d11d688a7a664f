// What the menu bar reads and changes of the reader column besides the document: zoom, the
// right panel, the find bar and printing. The reader controller implements it next to
// `ReaderControlling`. Main thread only. Whoever changes one of these values calls
// `viewStateChanged`, so that the menu bar recomputes its titles and enabled items.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QWidget;

namespace quillet {

class ReaderViewState {
public:
    static constexpr double zoomStep = 0.1;
    static constexpr double minimumZoom = 0.5;
    static constexpr double maximumZoom = 3.0;

    virtual ~ReaderViewState() = default;

    enum class FindDirection : bool { forward, backward };

    // Page zoom, 1.0 the actual size; stored on every assignment.
    virtual double zoom() const = 0;
    virtual void setZoom(double zoom) = 0;
    // One step up or down, within the bounds.
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;

    // The right panel (the inspector); stored on every assignment.
    virtual bool isOutlineVisible() const = 0;
    virtual void setOutlineVisible(bool visible) = 0;

    virtual QString findText() const = 0;
    virtual void setFindText(const QString& text) = 0;
    // Whether the last find found the text; true after a find of the empty text.
    virtual bool findMatched() const = 0;
    virtual bool isFindBarVisible() const = 0;
    virtual void setFindBarVisible(bool visible) = 0;
    // Searches the page for the text, ignoring case and wrapping around; sets `findMatched`.
    virtual QCoro::Task<> find(const QString& text, FindDirection direction) = 0;
    // Find the current text again, forwards or backwards.
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;

    // Prints the shown page with the print dialog attached to `window`.
    virtual void printDocument(QWidget* window) = 0;
    // Writes the shown page to `path` as one self-contained HTML file or as a PDF; `done` gets
    // the error's description, or none once the file is written (or nothing is shown).
    using ExportDone = std::function<void(std::optional<QString> error)>;
    virtual void exportHTML(const QString& path, ExportDone done) = 0;
    virtual void exportPDF(const QString& path, QWidget* window, ExportDone done) = 0;

    // Observers of the values above (the menu bars).
    void addObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

protected:
    void viewStateChanged() {
        for (const auto& observer : observers_)
            observer();
    }

private:
    std::vector<std::function<void()>> observers_;
};

} // namespace quillet
