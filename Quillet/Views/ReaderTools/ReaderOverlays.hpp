// What floats over the reader's page while the user edits in it: the format bar, placed from
// the page's "formatBar" reports above or below the selection's line and hidden whenever the
// page cannot be formatted, and the block source popover opened by a "source" message, whose
// result goes back to the page as the command "replace". The popover keeps the block's source
// with its range: when the document changed meanwhile, the block is found again by that source,
// or, when it is gone or no longer unique, nothing is replaced and a notice says so.
// Page coordinates times the reader's zoom are the page view's coordinates. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/FormatState.hpp"
#include "Reader/ReaderControlling.hpp"
#include "Views/ReaderTools/FormatBarPanel.hpp"
#include "Views/ReaderTools/SourcePopover.hpp"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

class ReaderOverlays final : public QObject {
    Q_OBJECT

public:
    // What the overlays read of the reader besides its seam.
    struct Sources {
        std::function<double()> zoom;
        std::function<FormatState()> formatState;
        // The live document's whole text, none without a live document.
        std::function<std::optional<std::u16string>()> liveText;
        // Tells the user, in one line, what could not be done.
        std::function<void(const std::string&)> notice;
    };
    // The last report of the page, in page coordinates.
    struct Anchor {
        QRectF line;
        double x = 0;
        bool above = true;
    };

    static constexpr const char* changedBlockNotice = "这一段在别处被改动过，没有写回。";

    ReaderOverlays(ReaderControlling& reader, Sources sources, QObject* parent = nullptr);
    ~ReaderOverlays() override;

    // A "formatBar" message of the page.
    void updateFormatBar(const QVariantMap& body);
    void placeFormatBar();
    FormatBarPanel* makeFormatBar();
    // Clears the anchor and takes the bar off the window (source mode, another document, a
    // page reload, leaving a comparison).
    void hideFormatBar();
    // The bar's content follows the reader's format state.
    void formatStateChanged();

    // A "source" message of the page.
    void showSourcePopover(const QVariantMap& body);

    FormatBarPanel* formatBar() const { return formatBar_; }
    const std::optional<Anchor>& formatBarAnchor() const { return anchor_; }
    SourcePopover* sourcePopover() const { return popover_; }

private:
    void replaceBlock(std::int64_t from, std::int64_t to, const std::u16string& original,
                      const QString& text);

    ReaderControlling& reader_;
    Sources sources_;
    QPointer<FormatBarPanel> formatBar_;
    std::optional<Anchor> anchor_;
    QPointer<SourcePopover> popover_;
};

} // namespace quillet
