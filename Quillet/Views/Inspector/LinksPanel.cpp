/*
 * Each of the three sections works in two steps: load stores a query's result in a member, and the
 * matching show method empties the section's layout and builds its rows from that member. The
 * constructor, a new model revision, a document with another id and findMentions all go through
 * reload, which starts a load only when loads_ hands out a ticket. Row handlers carry copies of
 * the records they act on, so replacing a result vector does not disturb a row that is still
 * alive.
 */
#include "Views/Inspector/LinksPanel.hpp"

#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "MarkdownText/HeadingSlugger.hpp"
#include "Support/BackgroundCall.hpp"
#include "Views/Color.hpp"
#include "Views/Highlight.hpp"
#include "Views/Inspector/ClampedText.hpp"
#include "Views/Inspector/ClickableRow.hpp"
#include "Views/Inspector/InspectorStyle.hpp"
#include "Views/Symbol.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <map>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* symbolLabel(const QString& name) {
    auto* label = new QLabel;
    label->setPixmap(Symbol::icon(name, Color::secondary()).pixmap(14, 14));
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(name);
    return label;
}

ClampedText* explanatoryText(const QString& text, int lines, const Highlight::Attributed& marked) {
    auto* view = new ClampedText(text, lines);
    QFont font = view->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    view->setFont(font);
    view->setColor(Color::secondary());
    view->setMarks(marked.formats(view->palette().color(QPalette::WindowText)));
    return view;
}

QLabel* calloutTitle(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

// Works in one pass, with `index` mapping a source id to its position in `groups`. Links from
// sources 7, 3, 7 use positions 0, 1, 0 and give two groups: 7 with two links, then 3 with one.
// Positions are kept instead of pointers because push_back may move the groups.
std::vector<LinksPanel::BacklinkGroup> LinksPanel::groupedBacklinks(const std::vector<Backlink>& backlinks) {
    std::vector<BacklinkGroup> groups;
    std::map<std::int64_t, std::size_t> index;
    for (const auto& link : backlinks) {
        // The size is read before the push, so it is the position a new group is about to take.
        // For an id already known, try_emplace leaves the stored position alone.
        auto [found, inserted] = index.try_emplace(link.source.id, groups.size());
        if (inserted) groups.push_back({link.source, {}});
        groups[found->second].links.push_back(link);
    }
    return groups;
}

std::optional<std::string> LinksPanel::openingAnchor(const std::optional<std::string>& anchor) {
    if (!anchor) return std::nullopt;
    if (anchor->starts_with('^')) return anchor;
    // Whatever does not begin with "^" is treated as a heading, an empty anchor included; only a
    // missing one gives nullopt above.
    return HeadingSlugger::baseSlug(*anchor);
}

LinksPanel::LinksPanel(AppModel& model, DocumentRecord document, QWidget* parent)
    : QWidget(parent), model_(model), document_(std::move(document)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(InspectorStyle::scrollingColumn(column));

    backlinksTitle_ = InspectorStyle::sectionTitle({});
    column->addWidget(backlinksTitle_);
    backlinksList_ = new QVBoxLayout;
    backlinksList_->setSpacing(6);
    column->addLayout(backlinksList_);
    outgoingTitle_ = InspectorStyle::sectionTitle({});
    column->addWidget(outgoingTitle_);
    outgoingList_ = new QVBoxLayout;
    outgoingList_->setSpacing(2);
    column->addLayout(outgoingList_);
    mentionsTitle_ = InspectorStyle::sectionTitle({});
    column->addWidget(mentionsTitle_);
    mentionsList_ = new QVBoxLayout;
    mentionsList_->setSpacing(6);
    column->addLayout(mentionsList_);
    column->addStretch(1);

    // Drawn from the still empty members, so the titles, placeholders and find button are in place
    // before the first result arrives.
    showBacklinks();
    showOutgoing();
    showMentions();
    // With the panel as context object, Qt drops this connection when the panel is destroyed.
    connect(&model_, &AppModel::revisionChanged, this, [this] { reload(); });
    reload();
}

LinksPanel::~LinksPanel() {
    loads_.cancel();
}

void LinksPanel::showDocument(const DocumentRecord& document) {
    const bool sameID = document.id == document_.id;
    // The record is replaced even when the id is unchanged, because a renamed document keeps its
    // id. Rows built later highlight the new title, and the handlers that pass document_ to the
    // model read it at the click. Rows already on show are not redrawn here.
    document_ = document;
    if (!sameID) reload();
}

// The switch goes one way: nothing in this class turns it off, so it also stays on when another
// document is shown. Redrawing first removes the find button; the click that led here may still be
// running in that button, which is why clear deletes widgets later. The switch changes the key's
// last field from 0 to 1, so reload asks under a new key.
void LinksPanel::findMentions() {
    if (showsMentions_) return;
    showsMentions_ = true;
    showMentions();
    reload();
}

void LinksPanel::reload() {
    PanelLoadKey key{document_.id, model_.revision(), showsMentions_ ? 1 : 0};
    // Without a ticket no load is started. Dropping the returned task does not stop the coroutine:
    // QCoro lets it run on by itself, so it can outlive both its key and the panel.
    if (auto ticket = loads_.request(key)) (void)load(*ticket);
}

// Runs on after reload has returned. At each wait control goes back to the event loop, where the
// panel may be deleted or pointed at another document, so the guarded pointer and the ticket are
// checked again before a result is stored.
QCoro::Task<> LinksPanel::load(std::uint64_t ticket) {
    QPointer<LinksPanel> self(this);
    auto service = model_.service();
    // Without a service the load ends here: the lists stay as they are and finishedLoads_ is not
    // raised.
    if (!service) co_return;
    // Read once, before the first wait, so that all queries of this load ask about the same
    // document even if document_ changes in between. The query lambdas capture this copy and never
    // touch the panel.
    const auto id = document_.id;
    const bool withMentions = showsMentions_;
    // Each call is made before it is awaited, outside any nested block: this compiler may destroy
    // the temporaries of a co_await expression twice.
    auto backlinksCall =
        BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.backlinks(id); });
    auto backlinks = co_await backlinksCall;
    // The order matters: `self` is tested first because loads_ is a member and must not be read
    // once the panel is gone.
    if (!self || !loads_.isCurrent(ticket)) co_return;
    backlinks_ = backlinks.ok() ? *backlinks.value : std::vector<Backlink>{};
    showBacklinks();
    auto outgoingCall =
        BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.outgoingLinks(id); });
    auto outgoing = co_await outgoingCall;
    if (!self || !loads_.isCurrent(ticket)) co_return;
    outgoing_ = outgoing.ok() ? *outgoing.value : std::vector<OutgoingLink>{};
    showOutgoing();
    if (!withMentions) {
        // A load without mentions is complete after two queries. One that stopped at a check above
        // is not counted.
        ++finishedLoads_;
        co_return;
    }
    auto mentionsCall = BackgroundCall::read(
        service, [id](LibraryQueries& queries) { return queries.unlinkedMentions(id, mentionLimit); });
    auto mentions = co_await mentionsCall;
    if (!self || !loads_.isCurrent(ticket)) co_return;
    mentions_ = mentions.ok() ? *mentions.value : std::vector<UnlinkedMention>{};
    showMentions();
    ++finishedLoads_;
}

// The words marked in a backlink's context: the title, and the file name without its last suffix,
// so "a.b.md" gives "a.b".
QStringList LinksPanel::documentTerms() const {
    return {qt(document_.title), QFileInfo(qt(document_.fileName())).completeBaseName()};
}

void LinksPanel::showBacklinks() {
    backlinksTitle_->setText(QStringLiteral("反向链接 %1").arg(backlinks_.size()));
    // Rows are not reused; each call starts from an empty layout, so calling it again cannot leave
    // duplicates.
    InspectorStyle::clear(backlinksList_);
    if (backlinks_.empty())
        backlinksList_->addWidget(InspectorStyle::explanatory(QStringLiteral("还没有文档链接到这里")));
    for (const auto& group : groupedBacklinks(backlinks_))
        backlinksList_->addWidget(backlinkGroupRow(group));
}

QWidget* LinksPanel::backlinkGroupRow(const BacklinkGroup& group) {
    auto* row = new ClickableRow;
    // The group row only holds the title and its entries. Each entry is a clickable row of its
    // own.
    row->setClickable(false);
    // backlinkGroupRows finds the rows by this name, and the other row getters work the same way
    // with theirs, so a name must be changed in both places.
    row->setObjectName(QStringLiteral("backlinkGroup"));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(4);
    stack->addWidget(calloutTitle(qt(group.source.title)));
    const auto terms = documentTerms();
    for (const auto& link : group.links) {
        auto* button = new ClickableRow;
        button->setObjectName(QStringLiteral("backlink"));
        button->setToolTip(QStringLiteral("打开并跳到第 %1 行").arg(link.line));
        auto* layout = new QVBoxLayout(button);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString context = qt(link.context);
        layout->addWidget(explanatoryText(context, 3, Highlight::attributed(context, terms)));
        // Source and line are copied because `group` belongs to a temporary vector in
        // showBacklinks that is gone by the time of a click.
        connect(button, &ClickableRow::clicked, this, [this, source = link.source, line = link.line] {
            model_.reveal(source, std::nullopt, line);
        });
        stack->addWidget(button);
    }
    return row;
}

void LinksPanel::showOutgoing() {
    outgoingTitle_->setText(QStringLiteral("链接到 %1").arg(outgoing_.size()));
    InspectorStyle::clear(outgoingList_);
    if (outgoing_.empty())
        outgoingList_->addWidget(InspectorStyle::explanatory(QStringLiteral("这篇文档没有链接到别的文档")));
    for (const auto& link : outgoing_)
        outgoingList_->addWidget(outgoingRow(link));
}

QWidget* LinksPanel::outgoingRow(const OutgoingLink& link) {
    const bool resolved = link.document.has_value();
    auto* row = new ClickableRow;
    row->setObjectName(QStringLiteral("outgoing"));
    row->setClickable(resolved);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    // The embed test comes first, so an embed keeps its symbol whether or not it is resolved; the
    // other kinds show the difference.
    const QString symbol = link.kind == LinkKind::embed ? QStringLiteral("rectangle.on.rectangle")
                           : resolved                   ? QStringLiteral("link")
                                                        : QStringLiteral("link.badge.plus");
    layout->addWidget(symbolLabel(symbol));
    auto* text = new ClampedText(qt(link.displayText()), 1);
    if (!resolved) text->setColor(Color::secondary());
    layout->addWidget(text, 1);
    layout->addSpacing(4);
    // An unresolved markdown link gets no button, which leaves its row as grey text that cannot be
    // clicked.
    if (!resolved && link.kind != LinkKind::markdown) {
        auto* create =
            InspectorStyle::smallButton(QStringLiteral("新建"), QStringLiteral("还没有这篇笔记，新建一篇"));
        // The whole target, as the page's own link proposes it: the model places the note where
        // the link looks for it.
        connect(create, &QPushButton::clicked, this,
                [this, target = link.target] { model_.requestNewNote(target, document_); });
        layout->addWidget(create);
    }
    if (resolved) {
        // link.document may be dereferenced only in this branch, where it is known to hold a
        // record. The anchor is captured as written and converted by openingAnchor at the click.
        connect(row, &ClickableRow::clicked, this, [this, target = *link.document, anchor = link.anchor] {
            model_.reveal(target, openingAnchor(anchor), std::nullopt);
        });
    }
    return row;
}

// Has two states. Before the user asks, the title has no count and the section holds just the find
// button; afterwards it shows the count and the rows, or a placeholder when there are none.
void LinksPanel::showMentions() {
    mentionsTitle_->setText(showsMentions_ ? QStringLiteral("未链接的提及 %1").arg(mentions_.size())
                                           : QStringLiteral("未链接的提及"));
    InspectorStyle::clear(mentionsList_);
    // The clear above has queued the old button for deletion, so the pointer is reset at once. It
    // stays null while mentions are shown, and findMentionsButton then returns null.
    findButton_ = nullptr;
    if (!showsMentions_) {
        findButton_ = InspectorStyle::linkButton(QStringLiteral("查找提到这篇的文档"));
        connect(findButton_, &QPushButton::clicked, this, [this] { findMentions(); });
        mentionsList_->addWidget(findButton_, 0, Qt::AlignLeft);
        return;
    }
    if (mentions_.empty()) mentionsList_->addWidget(InspectorStyle::explanatory(QStringLiteral("没有找到")));
    for (const auto& mention : mentions_)
        mentionsList_->addWidget(mentionRow(mention));
}

QWidget* LinksPanel::mentionRow(const UnlinkedMention& mention) {
    auto* row = new ClickableRow;
    row->setObjectName(QStringLiteral("mention"));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* title = calloutTitle(qt(mention.source.title));
    // Ignoring the size hint lets a long title shrink below its text width. Otherwise it could
    // push the link button out of a column that has no horizontal scroll bar.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(title, 1);
    top->addSpacing(4);
    auto* link = InspectorStyle::smallButton(
        QStringLiteral("链接"),
        QStringLiteral("把“%1”里提到的地方改成 [[%2]]").arg(qt(mention.source.title), qt(document_.title)));
    // document_ is read at the click, whereas the tooltip and the marks in the snippet keep the
    // title from when the row was built.
    connect(link, &QPushButton::clicked, this,
            [this, source = mention.source] { model_.linkMentions(document_, source); });
    top->addWidget(link);
    stack->addLayout(top);
    const QString snippet = qt(mention.snippet);
    stack->addWidget(explanatoryText(snippet, 2, Highlight::attributed(snippet, {qt(document_.title)})));
    // Opens the source without a place to jump to: neither an anchor nor a line is passed.
    connect(row, &ClickableRow::clicked, this,
            [this, source = mention.source] { model_.reveal(source, std::nullopt, std::nullopt); });
    return row;
}

// The search goes through all descendants, since the rows sit inside the scroll area's content.
// Rows taken out by clear have lost their parent and are not found, even while their deletion is
// pending. The three getters below rely on the same.
std::vector<ClickableRow*> LinksPanel::backlinkGroupRows() const {
    auto found = findChildren<ClickableRow*>(QStringLiteral("backlinkGroup"));
    return {found.begin(), found.end()};
}

std::vector<ClickableRow*> LinksPanel::backlinkButtons() const {
    auto found = findChildren<ClickableRow*>(QStringLiteral("backlink"));
    return {found.begin(), found.end()};
}

std::vector<ClickableRow*> LinksPanel::outgoingRows() const {
    auto found = findChildren<ClickableRow*>(QStringLiteral("outgoing"));
    return {found.begin(), found.end()};
}

std::vector<ClickableRow*> LinksPanel::mentionRows() const {
    auto found = findChildren<ClickableRow*>(QStringLiteral("mention"));
    return {found.begin(), found.end()};
}

} // namespace quillet
