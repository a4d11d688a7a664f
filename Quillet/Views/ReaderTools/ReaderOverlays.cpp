/*
 * Checks the page's messages, turns their page coordinates into view or window coordinates, and
 * drives the format bar and the source popover from them. A usable format report is stored in
 * anchor_, which placeFormatBar reads again whenever the bar's size changes; clearing it keeps the
 * bar away. A source message opens a popover holding a copy of the block, and replaceBlock checks
 * that copy against the live text before it sends the command. The bar and the popover are held by
 * QPointer, since their parent window may delete them first.
 */
#include "Views/ReaderTools/ReaderOverlays.hpp"

#include "MarkdownRendering/FormatBarPlacement.hpp"
#include "Views/ReaderTools/FormatBarPanel.hpp"
#include "Views/ReaderTools/FormatBarView.hpp"
#include "Views/ReaderTools/SourcePopover.hpp"

#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace quillet {

namespace {

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Accepts a whole number whatever numeric type holds it: 12.0 passes, while 12.5 is cut to 12,
// differs and fails.
bool isInteger(const QVariant& value) {
    if (!isNumber(value)) return false;
    const double number = value.toDouble();
    return number == static_cast<double>(static_cast<std::int64_t>(number));
}

// An object of numbers: every key it has is a number; missing keys take their defaults.
std::optional<QRectF> rectangle(const QVariant& value, double defaultSize) {
    // One value that is not a number rejects the whole object, even under a key that is not read
    // here. An empty object passes and gives a rectangle at 0, 0 with the default size.
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!isNumber(it.value())) return std::nullopt;
    return QRectF(map.value("x", 0).toDouble(), map.value("y", 0).toDouble(),
                  map.value("width", defaultSize).toDouble(), map.value("height", defaultSize).toDouble());
}

double zoomOf(const ReaderOverlays::Sources& sources) {
    return sources.zoom ? sources.zoom() : 1.0;
}

bool liveEditable(const ReaderControlling& reader) {
    auto live = reader.live();
    return live && live->isEditable();
}

} // namespace

ReaderOverlays::ReaderOverlays(ReaderControlling& reader, Sources sources, QObject* parent)
    : QObject(parent), reader_(reader), sources_(std::move(sources)) {}

// The bar is a child of the window and not of this object, so it has to be deleted here. If the
// window took it along already, the pointer is null and the delete does nothing.
ReaderOverlays::~ReaderOverlays() {
    if (popover_) popover_->close();
    delete formatBar_.data();
}

void ReaderOverlays::updateFormatBar(const QVariantMap& body) {
    const auto line = rectangle(body.value("line"), 0);
    // All conditions are tested anew for each report, so a report without a line, or one arriving
    // during a comparison, takes the bar away.
    const bool wanted = line && isNumber(body.value("x")) && liveEditable(reader_) &&
                        reader_.state() == ReaderControlling::State::ready && !reader_.comparisonTitle();
    if (!wanted) {
        hideFormatBar();
        return;
    }
    const QVariant above = body.value("above");
    // A missing or non-boolean "above" counts as true.
    anchor_ =
        Anchor{*line, body.value("x").toDouble(), above.typeId() == QMetaType::Bool ? above.toBool() : true};
    placeFormatBar();
}

// Creates the bar in the page's window, or without a parent when there is no view. The callbacks
// hold a guarded pointer, because the bar may call them after this object is gone.
FormatBarPanel* ReaderOverlays::makeFormatBar() {
    QWidget* view = reader_.view();
    auto* panel = new FormatBarPanel(view ? view->window() : nullptr);
    QPointer<ReaderOverlays> self(this);
    panel->onResize = [self] {
        if (self) self->placeFormatBar();
    };
    panel->host()->onFormat = [self](FormatCommand command) {
        if (self && self->reader_.onFormat) self->reader_.onFormat(command);
    };
    formatBar_ = panel;
    // formatBar_ must be set before this call, which otherwise finds no bar to give the state to.
    formatStateChanged();
    return panel;
}

void ReaderOverlays::formatStateChanged() {
    if (formatBar_ && sources_.formatState) formatBar_->host()->setState(sources_.formatState());
}

void ReaderOverlays::placeFormatBar() {
    QWidget* view = reader_.view();
    // The bar's delayed onResize can arrive after hideFormatBar. With the anchor cleared it ends
    // here and does not bring the bar back.
    if (!anchor_ || !view || !view->window()) return;
    QWidget* window = view->window();
    // The bar is made on first use, and made again if it was deleted together with its window.
    FormatBarPanel* panel = formatBar_ ? formatBar_.data() : makeFormatBar();
    const QSize size = panel->sizeHint();
    const double zoom = zoomOf(sources_);
    // At zoom 1.5 a line at y 100 with height 20 becomes y 150 with height 30.
    const QRectF line(anchor_->line.x() * zoom, anchor_->line.y() * zoom, anchor_->line.width() * zoom,
                      anchor_->line.height() * zoom);
    // The part of the page view that lies inside the window.
    const QRect visible =
        view->rect().intersected(QRect(view->mapFrom(window, QPoint(0, 0)), window->size()));
    // The line and the visible area are both in view coordinates. A view 800 wide that starts 200
    // into a window 900 wide is visible from 0 to 700.
    const auto origin = FormatBarPlacement::origin(
        {static_cast<double>(size.width()), static_cast<double>(size.height())},
        {line.x(), line.y(), line.width(), line.height()}, anchor_->x * zoom,
        anchor_->above ? FormatBarPlacement::Side::above : FormatBarPlacement::Side::below,
        {static_cast<double>(visible.x()), static_cast<double>(visible.y()),
         static_cast<double>(visible.width()), static_cast<double>(visible.height())});
    // The panel is a child of the window, so its position is converted from view to window
    // coordinates.
    const QPoint topLeft = view->mapTo(window, QPoint(qRound(origin.x), qRound(origin.y)));
    panel->show(QRect(topLeft, size), window);
}

void ReaderOverlays::hideFormatBar() {
    anchor_.reset();
    if (formatBar_ && formatBar_->isVisible()) formatBar_->hide();
}

// Opens the editor for one block of the live text. A message that fails a check is dropped without
// a notice.
void ReaderOverlays::showSourcePopover(const QVariantMap& body) {
    if (!liveEditable(reader_) || body.isEmpty()) return;
    if (!isInteger(body.value("from")) || !isInteger(body.value("to"))) return;
    const auto rect = rectangle(body.value("rect"), 1);
    if (!rect || !sources_.liveText) return;
    const auto text = sources_.liveText();
    if (!text) return;
    const auto from = static_cast<std::int64_t>(body.value("from").toDouble());
    const auto to = static_cast<std::int64_t>(body.value("to").toDouble());
    // Offsets count UTF-16 units of the live text. The check must precede substr, which throws
    // when the start lies past the end. Equal offsets are allowed and give an empty block.
    if (from < 0 || from > to || to > static_cast<std::int64_t>(text->size())) return;
    const std::u16string original = text->substr(from, to - from);
    // A popover still open is closed first, so popover_ refers to the newest one.
    if (popover_) popover_->close();

    QPointer<ReaderOverlays> self(this);
    // The range and the source are copied into the callback, since the live text may be different
    // by the time the user is done.
    auto onDone = [self, from, to, original](const QString& edited) {
        // The popover is closed before the page is told.
        QTimer::singleShot(0, self, [self, from, to, original, edited] {
            if (self) self->replaceBlock(from, to, original, edited);
        });
    };
    QWidget* view = reader_.view();
    const double zoom = zoomOf(sources_);
    // A side that rounds to 0, such as 0.4, is raised to 1 so that the anchor is not empty.
    const QRect anchor(qRound(rect->x() * zoom), qRound(rect->y() * zoom),
                       std::max(1, qRound(rect->width() * zoom)), std::max(1, qRound(rect->height() * zoom)));
    popover_ =
        SourcePopover::popover(QString::fromStdU16String(original), onDone, view ? view->window() : nullptr);
    popover_->setProperty("anchor", anchor);
    if (view) popover_->showBelow(anchor, view);
}

// Writes the edited block back after comparing the present text with the original. With "abc"
// taken from 10 to 13 and two characters since inserted before it, the old range no longer
// matches, the search finds 12, and the command goes out for 12 to 15.
void ReaderOverlays::replaceBlock(std::int64_t from, std::int64_t to, const std::u16string& original,
                                  const QString& edited) {
    const auto text = sources_.liveText ? sources_.liveText() : std::nullopt;
    if (!text || !liveEditable(reader_)) return;
    const auto length = static_cast<std::int64_t>(text->size());
    // The length test comes first because compare throws when from lies past the end of a
    // shortened text.
    if (to > length || text->compare(from, to - from, original) != 0) {
        // The document changed under the popover: take the block where it now is, if it is
        // there exactly once, and never write over whatever now lies in the old range.
        const auto found = text->find(original);
        // The second search starts one unit after the first hit, so overlapping copies count too:
        // "aa" in "aaa" is found at 0 and 1 and refused. An empty original is refused because it
        // would match at 0 in any text.
        if (original.empty() || found == std::u16string::npos ||
            text->find(original, found + 1) != std::u16string::npos) {
            if (sources_.notice) sources_.notice(changedBlockNotice);
            return;
        }
        from = static_cast<std::int64_t>(found);
        to = from + static_cast<std::int64_t>(original.size());
    }
    reader_.liveCommand("replace", {{QStringLiteral("from"), QVariant::fromValue<qint64>(from)},
                                    {QStringLiteral("to"), QVariant::fromValue<qint64>(to)},
                                    {QStringLiteral("text"), edited}});
}

} // namespace quillet
