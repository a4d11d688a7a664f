/*
 * Applies the page's editing messages to one Markdown text and answers each with what changed.
 * `handle` lets LiveEditing work out a result, `commit` records the undo step, `replace` changes
 * the UTF-16 text and its UTF-8 copy, and `rerender` renders and sends the edit, the block patch
 * and the selection. `restore` serves undo and redo by moving steps between two stacks, and
 * `reload` takes text from outside and drops the history. Offsets are UTF-16 units and fit just
 * the text they were made for, so rendering follows a text change before the layout is asked
 * again.
 */
#include "Reader/LiveDocument.hpp"

#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Unicode.hpp"

#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace quillet {
namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Fields of a page message: a value of another JSON type counts as absent. Numbers arrive as
// doubles; only whole ones are integers.
std::optional<std::int64_t> integerField(const QVariantMap& body, const char* name) {
    auto value = body.value(key(name));
    auto type = value.typeId();
    bool numeric = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
                   type == QMetaType::UInt || type == QMetaType::ULongLong;
    if (!numeric) return std::nullopt;
    double number = value.toDouble();
    // The bound lies just below 2^53, up to which doubles hold whole numbers exactly, so the cast
    // can neither round nor overflow. 3.0 becomes 3, while 3.5, NaN and infinity count as absent.
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<bool> boolField(const QVariantMap& body, const char* name) {
    auto value = body.value(key(name));
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<QString> stringField(const QVariantMap& body, const char* name) {
    auto value = body.value(key(name));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::set<std::int64_t> integerSet(const QVariantMap& body, const char* name) {
    std::set<std::int64_t> indices;
    auto value = body.value(key(name));
    if (value.typeId() != QMetaType::QVariantList) return indices;
    for (const auto& item : value.toList()) {
        // A one-entry map lets `integerField` judge the item: [1, 2.5, "3", 2] gives {1, 2}, and a
        // bad item does not spoil the rest.
        QVariantMap wrapped{{key("v"), item}};
        if (auto index = integerField(wrapped, "v")) indices.insert(*index);
    }
    return indices;
}

QString qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QVariantMap editObject(std::int64_t from, std::int64_t to, std::u16string_view text) {
    return {{key("from"), qlonglong(from)}, {key("to"), qlonglong(to)}, {key("text"), qstring(text)}};
}

QVariantMap selectionObject(LiveEditing::Range selection, bool phantom) {
    return {{key("from"), qlonglong(selection.location)},
            {key("to"), qlonglong(selection.end())},
            {key("phantom"), phantom}};
}

// One character that is not a line break: a typing step that may join the previous one.
bool isTypedCharacter(std::u16string_view text) {
    if (text.empty()) return false;
    char32_t first = text[0];
    // A surrogate pair is joined before the tests: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    if (first >= 0xD800 && first <= 0xDBFF && text.size() > 1)
        first = 0x10000 + ((first - 0xD800) << 10) + (text[1] - 0xDC00);
    if ((first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029) return false;
    return unicode::graphemeCount(unicode::toUTF8(text)) == 1;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-8 bytes of UTF-16 text without lone surrogates (each unit of a pair counts two bytes).
std::size_t utf8Length(std::u16string_view text) {
    std::size_t bytes = 0;
    // For example "aé中" gives 1 + 2 + 3 = 6 bytes, and an emoji stored as a surrogate pair gives 2
    // + 2 = 4.
    for (char16_t unit : text)
        bytes += unit < 0x80 ? 1 : (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF)) ? 2 : 3;
    return bytes;
}

} // namespace

LiveDocument::LiveDocument(DocumentRecord record, DocumentWriter::Loaded loaded, bool editable,
                           RenderOptions options, std::shared_ptr<LiveRenderCache> cache,
                           std::optional<LiveRendering> rendering)
    : record_(std::move(record)), loaded_(std::move(loaded)), text_(unicode::toUTF16(loaded_.text)),
      utf8_(loaded_.text), options_(std::move(options)), cache_(std::move(cache)), renderer_(options_),
      editable_(editable) {
    // Setting `cacheBound_` marks the cache as made here, which is what lets `fitCache` grow it; a
    // cache passed in keeps its own bound.
    if (!cache_) {
        cacheBound_ = LiveRenderCache::maximumEntries;
        cache_ = std::make_shared<LiveRenderCache>(cacheBound_);
    }
    // A ready rendering saves the first render. It has to belong to this very text, because the
    // first operation already uses its layout offsets.
    if (rendering)
        renderer_.adopt(text_, std::move(*rendering));
    else
        renderer_.render(text_, utf8_, cache_.get());
    fitCache();
}

void LiveDocument::fitCache() {
    // A cache made here grows with the document, keeping what it holds.
    const std::size_t bound = cacheBound(renderer_.rendering().blocks.size());
    // The bound grows and is not lowered again when blocks go away.
    if (cacheBound_ && bound > cacheBound_) {
        cacheBound_ = bound;
        cache_->setBound(bound);
    }
}

// Two entries for each block, with `maximumEntries` as the floor; 3000 blocks ask for 6000 entries
// if the floor is lower.
std::size_t LiveDocument::cacheBound(std::size_t blockCount) {
    return std::max(LiveRenderCache::maximumEntries, 2 * blockCount);
}

std::shared_ptr<LiveRenderCache> LiveDocument::makeCache(std::size_t blockCount) {
    return std::make_shared<LiveRenderCache>(cacheBound(blockCount));
}

std::size_t LiveDocument::historyUnits() const {
    std::size_t units = 0;
    for (const auto& step : undo_)
        units += step.text.size();
    for (const auto& step : redo_)
        units += step.text.size();
    return units;
}

// Payloads --------------------------------------------------------------------------------------

QVariantMap LiveDocument::blockObject(const LiveBlock& block) {
    return {{key("h"), QString::fromStdString(block.html)},
            {key("s"), qlonglong(block.range.lowerBound)},
            {key("e"), qlonglong(block.range.upperBound)},
            {key("l"), qlonglong(block.line)},
            {key("k"), QString::fromLatin1(LiveLayout::pageName(block.kind))}};
}

QVariantMap LiveDocument::patchObject(const LivePatch& patch) {
    QVariantList blocks;
    blocks.reserve(static_cast<qsizetype>(patch.blocks.size()));
    for (const auto& block : patch.blocks)
        blocks.push_back(blockObject(block));
    return {{key("start"), qlonglong(patch.start)},
            {key("deleteCount"), qlonglong(patch.deleteCount)},
            {key("blocks"), blocks},
            {key("offsetDelta"), qlonglong(patch.offsetDelta)},
            {key("lineDelta"), qlonglong(patch.lineDelta)}};
}

// The whole state the page needs to start from; `resync` sends the same object as a reset.
QVariantMap LiveDocument::loadPayload() const {
    QVariantList blocks;
    blocks.reserve(static_cast<qsizetype>(renderer_.rendering().blocks.size()));
    for (const auto& block : renderer_.rendering().blocks)
        blocks.push_back(blockObject(block));
    return {{key("text"), qstring(text_)}, {key("blocks"), blocks}, {key("editable"), editable_}};
}

// Ops -------------------------------------------------------------------------------------------

void LiveDocument::handle(const QVariantMap& operation) {
    // Each way through here ends in one reply, carrying the operation's sequence number if it had
    // one.
    auto sequence = integerField(operation, "seq");
    auto name = stringField(operation, "op");
    // A read-only document, an empty message or one without a name gets a bare reply and changes
    // nothing.
    if (!editable_ || operation.isEmpty() || !name) {
        QVariantMap body;
        if (sequence) body.insert(key("seq"), qlonglong(*sequence));
        reply(body);
        return;
    }
    auto length = static_cast<std::int64_t>(text_.size());
    // Offsets are forced into the text and into order: in a text of 10 units, from 12 and to 5
    // both become 10. A missing `to` means a caret at `from`.
    std::int64_t from = std::clamp<std::int64_t>(integerField(operation, "from").value_or(0), 0, length);
    std::int64_t to = std::clamp<std::int64_t>(integerField(operation, "to").value_or(from), from, length);
    Range selection{from, to - from};
    auto nameUTF8 = name->toStdString();
    logger_.debug("操作 %s %lld–%lld", nameUTF8.c_str(), static_cast<long long>(from),
                  static_cast<long long>(to));

    auto opText = stringField(operation, "text").value_or(QString()).toStdU16String();
    const auto& layout = renderer_.rendering().layout;
    std::optional<LiveEditing::Result> result;
    std::set<std::int64_t> refresh;
    std::optional<QString> pending;
    bool typing = false;
    bool keepsSelection = false;
    Range commitSelection = selection;

    if (*name == QLatin1String("insert")) {
        bool phantom = boolField(operation, "phantom").value_or(false);
        std::optional<std::u16string> wrap;
        if (auto value = stringField(operation, "wrap")) wrap = value->toStdU16String();
        refresh = integerSet(operation, "refresh");
        // Empty text makes no edit; `commit` then renders again for the blocks in `refresh`, if
        // there are any.
        if (!opText.empty())
            result = LiveEditing::insert(opText, selection,
                                         phantom ? LiveEditing::Caret::phantom : LiveEditing::Caret::inText,
                                         wrap, text_, layout);
        // Only a single character typed at a plain caret may join the previous undo step.
        typing = selection.length == 0 && !phantom && isTypedCharacter(opText);
    } else if (*name == QLatin1String("delete")) {
        const bool backward = boolField(operation, "backward").value_or(true);
        result = LiveEditing::deleteRange(
            selection, backward ? LiveEditing::Deletion::backward : LiveEditing::Deletion::forward, text_,
            layout);
    } else if (*name == QLatin1String("newline")) {
        result = LiveEditing::newline(selection, text_, layout);
    } else if (*name == QLatin1String("lineBreak")) {
        result = LiveEditing::lineBreak(selection, text_, layout);
    } else if (*name == QLatin1String("indent")) {
        const bool outdent = boolField(operation, "outdent").value_or(false);
        result = LiveEditing::indent(selection, outdent ? LiveEditing::Indent::out : LiveEditing::Indent::in,
                                     text_, layout);
    } else if (*name == QLatin1String("format")) {
        auto styleName = stringField(operation, "style");
        auto mapped = styleName ? style(*styleName, operation) : std::nullopt;
        if (mapped) result = LiveEditing::format(*mapped, selection, text_, layout);
        static const QStringList inlineStyles{key("strong"), key("emphasis"),  key("strikethrough"),
                                              key("code"),   key("underline"), key("highlight")};
        // An inline style that yields no result is sent back by name as pending, unless the
        // selection starts in code. Other styles without a result get a bare reply.
        if (!result && styleName && inlineStyles.contains(*styleName) && !isCode(from)) pending = *styleName;
    } else if (*name == QLatin1String("task")) {
        // The task is addressed by `at`, not by the selection. The undo step records `at` as its
        // caret, and `keepsSelection` leaves the selection out of the reply to an edit.
        std::int64_t at = std::clamp<std::int64_t>(integerField(operation, "at").value_or(0), 0, length);
        result = LiveEditing::toggleTask(at, text_);
        commitSelection = {at, 0};
        keepsSelection = true;
    } else if (*name == QLatin1String("replace")) {
        auto caret = from + static_cast<std::int64_t>(opText.size());
        result = LiveEditing::Result(LiveEditing::Edit{selection, opText, {caret, 0}});
        keepsSelection = true;
    } else if (*name == QLatin1String("link")) {
        if (!opText.empty() && selection.length == 0) {
            if (auto open = LinkTrigger::find(text_, static_cast<std::size_t>(from))) {
                auto start = static_cast<std::int64_t>(open->open);
                std::int64_t end = from;
                // A "]]" right after the caret is replaced as well. In "see [[No]]" with the caret
                // at 8 and the opening at 4, the range is 4 to 10, and a text of 8 units puts the
                // caret at 12.
                if (from + 2 <= length && text_[from] == u']' && text_[from + 1] == u']') end = from + 2;
                auto caret = start + static_cast<std::int64_t>(opText.size());
                result = LiveEditing::Result(LiveEditing::Edit{{start, end - start}, opText, {caret, 0}});
            }
        }
    } else if (*name == QLatin1String("undo")) {
        // `restore` sends its own reply, so `commit` is skipped; redo is the same call with the
        // stacks exchanged.
        restore(undo_, redo_, sequence);
        return;
    } else if (*name == QLatin1String("redo")) {
        restore(redo_, undo_, sequence);
        return;
    }
    commit(result, sequence, refresh, commitSelection, pending, typing, keepsSelection);
}

void LiveDocument::commit(const std::optional<LiveEditing::Result>& result,
                          std::optional<std::int64_t> sequence, const std::set<std::int64_t>& refresh,
                          Range selection, const std::optional<QString>& pending, bool typing,
                          bool keepsSelection) {
    if (!result) {
        // There is nothing to change, yet the page named blocks in `refresh`: the same text is
        // rendered again and those indices go into the diff.
        if (!refresh.empty()) {
            rerender(sequence, std::nullopt, {.selection = selection}, refresh);
            return;
        }
        QVariantMap body;
        if (sequence) body.insert(key("seq"), qlonglong(*sequence));
        if (pending) body.insert(key("pending"), *pending);
        reply(body);
        return;
    }
    if (!result->edit) {
        std::optional<Range> shown;
        if (!keepsSelection) shown = result->selection;
        if (!refresh.empty()) {
            rerender(sequence, std::nullopt, {.selection = shown, .phantom = result->phantom}, refresh);
            return;
        }
        Range moved = result->selection;
        bool phantom = result->phantom;
        // A caret outside every container is shown at a gap and flagged phantom; `rerender` does
        // the same after an edit.
        if (moved.length == 0 && !phantom && !renderer_.rendering().layout.container(moved.location)) {
            moved.location = LiveEditing::gap(moved.location, renderer_.rendering().layout);
            phantom = true;
        }
        QVariantMap body;
        if (sequence) body.insert(key("seq"), qlonglong(*sequence));
        body.insert(key("selection"), selectionObject(moved, phantom));
        reply(body);
        tellLinkQuery(moved, phantom);
        return;
    }

    const auto& edit = *result->edit;
    auto length = static_cast<std::int64_t>(text_.size());
    // Applying such a range would damage the text and the history, so the page is sent the full
    // state instead and nothing here changes.
    if (edit.range.location < 0 || edit.range.length < 0 || edit.range.end() > length) {
        logger_.error("编辑范围超出文档，重新同步");
        resync(sequence);
        return;
    }
    auto now = clock();
    // A step joins if the last typed character left the caret where this edit starts, less than
    // `typingJoin` ago. After "a" at 5 the caret is at 6, so "b" at 6 joins, while "b" at 9 starts
    // a step of its own.
    bool joins = typing && typing_ && typing_->location == edit.range.location &&
                 now - typing_->time < typingJoin && !undo_.empty();
    auto replacementLength = static_cast<std::int64_t>(edit.replacement.size());
    if (joins) {
        // Widen the running step to cover this edit as well: what lies between the two in the
        // current text is the same before both.
        Step& step = undo_.back();
        // With the step {5, length 1, ""} from typing "a", and "b" inserted at 6, start is 5 and
        // end is 6. The old text stays empty and the length becomes (6 - 5) - 0 + 1 = 2, so one
        // undo removes "ab".
        std::int64_t start = std::min(step.location, edit.range.location);
        std::int64_t end = std::max(step.location + step.length, edit.range.end());
        std::u16string before = text_.substr(start, step.location - start) + step.text +
                                text_.substr(step.location + step.length, end - step.location - step.length);
        step.text = std::move(before);
        step.location = start;
        step.length = (end - start) - edit.range.length + replacementLength;
    } else {
        if (undo_.size() >= maximumUndoSteps) undo_.pop_front();
        // A step holds where the new text lies and what stood there before: "xyz" put over "ab" at
        // 3 is {3, 3, "ab"}. The old text has to be read before `replace` runs.
        undo_.push_back({edit.range.location, replacementLength,
                         text_.substr(edit.range.location, edit.range.length), selection});
    }
    // Redo steps hold offsets into a text that this edit changes, so they no longer fit.
    redo_.clear();
    // The next typed character is compared with the caret this edit leaves; an edit that is not
    // typing ends the run.
    if (typing)
        typing_ = Typing{result->selection.location, now};
    else
        typing_.reset();

    auto editBody = editObject(edit.range.location, edit.range.end(), edit.replacement);
    replace(edit.range.location, edit.range.length, edit.replacement);
    std::optional<Range> shown;
    if (!keepsSelection) shown = result->selection;
    rerender(sequence, editBody, {.selection = shown, .phantom = result->phantom}, refresh);
}

void LiveDocument::restore(std::deque<Step>& from, std::deque<Step>& to,
                           std::optional<std::int64_t> sequence) {
    if (from.empty()) {
        QVariantMap body;
        if (sequence) body.insert(key("seq"), qlonglong(*sequence));
        reply(body);
        return;
    }
    Step step = std::move(from.back());
    from.pop_back();
    auto length = static_cast<std::int64_t>(text_.size());
    if (step.location < 0 || step.length < 0 || step.location + step.length > length) {
        // The history no longer fits the text; it cannot be trusted.
        undo_.clear();
        redo_.clear();
        logger_.error("编辑范围超出文档，重新同步");
        resync(sequence);
        return;
    }
    typing_.reset();
    // The smallest edit: the units both sides share at the ends stay (never half a pair).
    std::u16string_view current(text_.data() + step.location, static_cast<std::size_t>(step.length));
    std::u16string_view restored(step.text);
    std::size_t prefix = 0;
    // Going from "hello" to "help" shares 3 units in front and none at the end, so 2 units are
    // replaced by "p".
    while (prefix < current.size() && prefix < restored.size() && current[prefix] == restored[prefix])
        ++prefix;
    // D83D DE00 and D83D DE01 share their first unit; giving it back keeps the edit to whole
    // pairs.
    if (prefix > 0 && isHighSurrogate(current[prefix - 1])) --prefix;
    std::size_t suffix = 0;
    // Taking the prefix off both sizes stops the two shared parts from overlapping: from "aa" to
    // "a" the prefix takes 1 and the suffix 0.
    while (suffix < current.size() - prefix && suffix < restored.size() - prefix &&
           current[current.size() - 1 - suffix] == restored[restored.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && isLowSurrogate(current[current.size() - suffix])) --suffix;

    if (to.size() >= maximumUndoSteps) to.pop_front();
    // The opposite step covers the full range, not the trimmed edit. `current` is a view into
    // `text_`, so it is copied before `replace` changes the text.
    to.push_back({step.location, static_cast<std::int64_t>(step.text.size()), std::u16string(current),
                  step.selection});

    auto editFrom = step.location + static_cast<std::int64_t>(prefix);
    auto editLength = static_cast<std::int64_t>(current.size() - prefix - suffix);
    std::u16string replacement(restored.substr(prefix, restored.size() - prefix - suffix));
    auto editBody = editObject(editFrom, editFrom + editLength, replacement);
    replace(editFrom, editLength, replacement);

    Range shown = step.selection;
    if (shown.length < 1)
        shown = {std::min<std::int64_t>(shown.location, static_cast<std::int64_t>(text_.size())), 0};
    // With `movesToGap` off, a caret outside a container is sent as the step recorded it, not
    // shifted to a gap.
    rerender(sequence, editBody, {.selection = shown, .movesToGap = false}, {});
}

void LiveDocument::replace(std::int64_t location, std::int64_t length, const std::u16string& replacement) {
    // The UTF-8 copy changes where the text did: its bytes before the edit are counted from
    // the nearer end. Surrogates near the edit (a pair cut apart is written as one replacement
    // character) convert the whole text instead.
    const std::u16string_view before(text_);
    const auto at = static_cast<std::size_t>(location);
    const auto removed = static_cast<std::size_t>(length);
    auto isSurrogate = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; };
    // Both neighbours are tested along with the text put in and taken out, because an edit can
    // split a pair or join two halves.
    const bool plain =
        std::none_of(replacement.begin(), replacement.end(), isSurrogate) &&
        std::none_of(before.begin() + static_cast<std::ptrdiff_t>(at),
                     before.begin() + static_cast<std::ptrdiff_t>(at + removed), isSurrogate) &&
        (at == 0 || !isSurrogate(before[at - 1])) &&
        (at + removed == before.size() || !isSurrogate(before[at + removed]));
    std::optional<std::size_t> byteStart;
    std::size_t byteLength = 0;
    if (plain) {
        // In "é中ab", 7 bytes in all, replacing "a" at 2 counts from the back: 7 - 1 - 1 = 5, which
        // is also 2 + 3 from the front.
        byteLength = utf8Length(before.substr(at, removed));
        byteStart = at < before.size() / 2
                        ? utf8Length(before.substr(0, at))
                        : utf8_.size() - byteLength - utf8Length(before.substr(at + removed));
    }
    // `before` is a view into `text_`, so the byte counts have to be done by now.
    text_.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(length), replacement);
    // A single edit since the last render is kept to be passed to the renderer's `update`; with a
    // second one the record is dropped and `render` does the whole text.
    pendingEdit_ = editsPending_ ? std::nullopt
                                 : std::optional<LiveRenderer::Edit>(LiveRenderer::Edit{
                                       location, length, static_cast<std::int64_t>(replacement.size())});
    editsPending_ = true;
    if (byteStart && *byteStart + byteLength <= utf8_.size())
        utf8_.replace(*byteStart, byteLength, unicode::toUTF8(replacement));
    else
        utf8_ = unicode::toUTF8(text_);
    // The editor gets the full text on each edit, and is made at the first one if it does not
    // exist yet.
    if (auto editor = ensureEditor()) editor->setText(utf8_);
}

void LiveDocument::rerender(std::optional<std::int64_t> sequence, const std::optional<QVariantMap>& edit,
                            Caret caret, const std::set<std::int64_t>& refresh) {
    auto& [selection, phantom, movesToGap] = caret;
    // Rendering comes first: the diff needs the previous and the new blocks, and the caret has to
    // be looked up in the new layout.
    render();
    auto patch = LivePatch::diff(renderer_.previous().blocks, renderer_.rendering().blocks, refresh);
    if (selection && movesToGap && selection->length == 0 && !phantom &&
        !renderer_.rendering().layout.container(selection->location)) {
        selection->location = LiveEditing::gap(selection->location, renderer_.rendering().layout);
        phantom = true;
    }
    QVariantMap body;
    if (sequence) body.insert(key("seq"), qlonglong(*sequence));
    if (edit) body.insert(key("edit"), *edit);
    if (!patch.isEmpty()) body.insert(key("patch"), patchObject(patch));
    if (selection) body.insert(key("selection"), selectionObject(*selection, phantom));
    // The page gets its reply before the callbacks run; `onRendered` is called even when the patch
    // is empty.
    reply(body);
    if (selection) tellLinkQuery(selection, phantom);
    if (onRendered) onRendered(renderer_.rendering(), patch.blocks);
}

void LiveDocument::render() {
    // `pendingEdit_` is set after exactly one edit since the last render. `editsPending_` without
    // it means several, which cannot be described as one edit, so everything is rendered.
    if (pendingEdit_)
        renderer_.update(text_, *pendingEdit_, cache_.get(), &utf8_);
    else if (!editsPending_)
        renderer_.update(text_, {}, cache_.get(), &utf8_); // the same text, rendered again
    else
        renderer_.render(text_, utf8_, cache_.get());
    pendingEdit_.reset();
    editsPending_ = false;
    fitCache();
}

void LiveDocument::reply(QVariantMap body) {
    if (send) send(body);
}

void LiveDocument::tellLinkQuery(std::optional<Range> selection, bool phantom) {
    if (!onLinkQuery) return;
    // A range, a missing selection and a phantom caret all report no query, and leave
    // `dismissedLinkOpen` as it is.
    if (selection && selection->length == 0 && !phantom)
        onLinkQuery(linkQuery(selection->location));
    else
        onLinkQuery(std::nullopt);
}

void LiveDocument::resync(std::optional<std::int64_t> sequence) {
    QVariantMap body{{key("reset"), loadPayload()}};
    if (sequence) body.insert(key("seq"), qlonglong(*sequence));
    reply(body);
}

// Outside changes, links, the editor ------------------------------------------------------------

void LiveDocument::reload(const std::string& text, const std::optional<DocumentWriter::Loaded>& loaded) {
    if (loaded) loaded_ = *loaded;
    auto incoming = unicode::toUTF16(text);
    if (incoming == text_) return;
    // The difference is taken before `text_` is overwritten, so that the page can be told of it as
    // one edit.
    auto edit = LiveEditing::edit(text_, incoming, {0, 0});
    text_ = std::move(incoming);
    utf8_ = text;
    // The steps hold offsets into the old text.
    undo_.clear();
    redo_.clear();
    typing_.reset();
    pendingEdit_.reset();
    editsPending_ = false;
    renderer_.render(text_, utf8_, cache_.get());
    fitCache();
    auto patch = LivePatch::diff(renderer_.previous().blocks, renderer_.rendering().blocks);
    // This answers no operation, so it has no sequence number, and it leaves the selection out.
    reply({{key("edit"), editObject(edit.range.location, edit.range.end(), edit.replacement)},
           {key("patch"), patchObject(patch)}});
    if (onRendered) onRendered(renderer_.rendering(), patch.blocks);
    if (onLinkQuery) onLinkQuery(std::nullopt);
}

// Looks for an open link at a caret, using the layout of the last render. Inside code and outside
// every container none is reported.
std::optional<LinkTrigger::Open> LiveDocument::linkQuery(std::int64_t caret) {
    if (editable_ && caret >= 0 && caret <= static_cast<std::int64_t>(text_.size())) {
        auto container = renderer_.rendering().layout.container(caret);
        if (container && renderer_.rendering().layout.containers[*container].kind.kind !=
                             LiveLayout::ContainerKind::Case::code) {
            if (auto open = LinkTrigger::find(text_, static_cast<std::size_t>(caret))) {
                // A dismissed opening stays quiet while the caret is still in it. Once a call
                // finds no opening, the mark is cleared below, and the same link can be offered
                // again.
                if (dismissedLinkOpen == static_cast<std::int64_t>(open->open)) return std::nullopt;
                return open;
            }
        }
    }
    dismissedLinkOpen.reset();
    return std::nullopt;
}

std::shared_ptr<EditorControlling> LiveDocument::ensureEditor() {
    // Made on first use; without `makeEditor` the result is null, which `replace` tests for.
    if (!editor_ && makeEditor) editor_ = makeEditor();
    return editor_;
}

bool LiveDocument::isCode(std::int64_t offset) const {
    auto container = renderer_.rendering().layout.container(offset);
    return container && renderer_.rendering().layout.containers[*container].kind.kind ==
                            LiveLayout::ContainerKind::Case::code;
}

std::optional<LiveEditing::Style> LiveDocument::style(const QString& name,
                                                      const QVariantMap& operation) const {
    using Style = LiveEditing::Style;
    using Block = MarkdownEditing::BlockStyle;
    static const std::pair<const char*, Style::Case> inlineStyles[] = {
        {"strong", Style::Case::strong},
        {"emphasis", Style::Case::emphasis},
        {"strikethrough", Style::Case::strikethrough},
        {"code", Style::Case::code},
        {"underline", Style::Case::underline},
        {"highlight", Style::Case::highlight},
        {"codeBlock", Style::Case::codeBlock},
        {"toggleTasks", Style::Case::toggleTasks},
    };
    for (const auto& [page, kind] : inlineStyles)
        if (name == QLatin1String(page)) return Style::of(kind);
    // A link without an address gives no style, so `handle` makes no edit.
    if (name == QLatin1String("link")) {
        auto url = stringField(operation, "url");
        if (!url) return std::nullopt;
        return Style::link(url->toStdU16String());
    }
    // Headings from the page stop at level 3; "h4" falls through to nullopt like an unknown name.
    static const std::pair<const char*, Block> blockStyles[] = {
        {"h1", Block::heading(1)},         {"h2", Block::heading(2)},       {"h3", Block::heading(3)},
        {"body", Block::body()},           {"bulleted", Block::bulleted()}, {"numbered", Block::numbered()},
        {"checklist", Block::checklist()}, {"quote", Block::quote()},
    };
    for (const auto& [page, block] : blockStyles)
        if (name == QLatin1String(page)) return Style::block(block);
    return std::nullopt;
}

} // namespace quillet
