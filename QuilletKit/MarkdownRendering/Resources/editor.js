// The editor page script: live editing inside the rendered page. It runs after the reader
// script in the same world and fills `quillet.edit`. The page never edits Markdown itself: it
// shows the live blocks the application sends, turns every editing intent (typing, paste,
// deletion, Enter, Shift-Enter, Tab, task boxes, commands of the menus) into one "op" message
// carrying the selection as UTF-16 offsets of the Markdown source, and applies the replies
// (edit, block patch, selection, phantom caret, pending style, reset).
//
// Positions. Each block arrives with its source range and first line; inside its HTML every
// editable container carries `data-src` (its text's source range, relative to the block) and
// `data-map` (visible text to source), every atom `contenteditable="false"` and `data-src`.
// Visible units are the UTF-16 units of the container's text outside atoms and nested
// containers, one unit per <br> (the line feed written after a <br> is not counted).
//
// Ordering. At most one op is in flight: an intent that comes while the page waits for a reply
// is kept and turned into an op, with the selection of that moment, once the reply is applied.
// Replies are matched by "seq"; one for an op the page no longer waits for is stale and
// dropped. A reply that does not fit the page's text or blocks makes the page ask for "sync"
// and ignore everything up to the "reset" that answers it.
//
// Messages go out through `quilletBridge.post`, the same channel the reader script uses.
"use strict";
(function () {
    const quillet = window.quillet;
    if (!quillet || typeof quillet !== "object") return;

    const post = (body) => {
        if (window.quilletBridge) window.quilletBridge.post(body);
    };
    const reportError = (error) =>
        post({
            type: "error",
            message: String((error && error.message) || error || ""),
            stack: String((error && error.stack) || ""),
        });
    const guarded = (listener) => (event) => {
        try {
            listener(event);
        } catch (error) {
            reportError(error);
        }
    };
    const content = () => document.getElementById("content");

    // How long an op may wait for its reply before the page asks for the whole state again.
    const replyTimeout = 5000;
    // How long `settle` waits for frames before it looks at its queue anyway (a page not drawn).
    const settleFrameWait = 250;
    const inlineMarkers = {
        strong: "**",
        emphasis: "*",
        strikethrough: "~~",
        code: "`",
        underline: "<u>",
        highlight: "==",
    };
    const blockTags = new Set([
        "P", "UL", "OL", "LI", "DL", "TABLE", "THEAD", "TBODY", "TFOOT", "TR", "TD", "TH", "BLOCKQUOTE",
        "PRE", "DIV", "DETAILS", "SUMMARY", "SECTION", "FIGURE", "HR", "H1", "H2", "H3", "H4", "H5", "H6",
    ]);
    const kinds = new Set(["p", "h", "list", "quote", "code", "table", "atom"]);
    // The box of a task item; in a loose list it stands in the item's first paragraph.
    const taskBoxes =
        "li.task-list-item > input[type=checkbox], li.task-list-item > p:first-child > input[type=checkbox]";

    const state = {
        live: false,
        editable: false,
        text: "",
        blocks: [], // {s, e, l, k, h, el}
        seq: 0,
        inFlight: null, // the seq of the op waiting for its reply
        watchdog: null,
        intents: [], // intents waiting for the op in flight
        awaitingReset: false,
        heldReplies: [], // replies that arrived during an IME composition
        composition: null, // {from, to, phantom, block}
        pending: null, // {style, at}: an inline style for the next text typed at `at`
        phantom: null, // {at, el}: the placeholder paragraph of a phantom caret
        suggesting: false,
        reported: { format: null, bar: null, linkCaret: null },
    };
    const entryOf = new WeakMap(); // block wrapper element → block entry

    // Block objects and payloads --------------------------------------------------------------

    const isInteger = Number.isInteger;
    const validBlock = (b) =>
        b &&
        typeof b === "object" &&
        typeof b.h === "string" &&
        isInteger(b.s) &&
        isInteger(b.e) &&
        isInteger(b.l) &&
        b.s >= 0 &&
        b.e >= b.s &&
        kinds.has(b.k);

    // Blocks in order, not overlapping, inside a text of that length.
    const fitsText = (blocks, length) => {
        let end = 0;
        for (const block of blocks) {
            if (block.s < end || block.e > length) return false;
            end = block.e;
        }
        return true;
    };

    const makeWrapper = (block) => {
        const wrapper = document.createElement("div");
        wrapper.className = "qlt-block";
        wrapper.innerHTML = block.h;
        if (state.editable) {
            for (const box of wrapper.querySelectorAll(taskBoxes)) {
                box.removeAttribute("disabled");
                box.tabIndex = -1;
            }
        }
        return wrapper;
    };

    const placeWrapper = (entry) => {
        entry.el.setAttribute("data-base-line", String(entry.l));
        entry.el.setAttribute("data-line", "0");
        entryOf.set(entry.el, entry);
    };

    const newEntry = (block) => {
        const entry = { s: block.s, e: block.e, l: block.l, k: block.k, h: block.h, el: makeWrapper(block) };
        placeWrapper(entry);
        return entry;
    };

    const resetSession = () => {
        clearTimeout(state.watchdog);
        state.inFlight = null;
        state.watchdog = null;
        state.intents = [];
        state.awaitingReset = false;
        state.heldReplies = [];
        state.composition = null;
        state.pending = null;
        state.phantom = null;
        state.suggesting = false;
        state.reported = { format: null, bar: null, linkCaret: null };
    };

    // A payload the page cannot edit: the page stops editing and shows what it can of it,
    // read-only, so that no op ever goes out against a text the page does not show.
    const refuse = (payload, message) => {
        resetSession();
        state.live = false;
        state.editable = false;
        state.text = "";
        state.blocks = [];
        const root = content();
        if (root) {
            root.removeAttribute("contenteditable");
            const fragment = document.createDocumentFragment();
            const blocks = payload && Array.isArray(payload.blocks) ? payload.blocks : [];
            for (const block of blocks) {
                if (!block || typeof block.h !== "string") continue;
                const wrapper = document.createElement("div");
                wrapper.className = "qlt-block";
                wrapper.innerHTML = block.h;
                fragment.appendChild(wrapper);
            }
            root.replaceChildren(fragment);
        }
        throw new Error(message);
    };

    const showPayload = (payload) => {
        if (!payload || typeof payload !== "object" || typeof payload.text !== "string")
            refuse(payload, "编辑内容格式不对");
        const blocks = Array.isArray(payload.blocks) ? payload.blocks : [];
        if (!blocks.every(validBlock) || !fitsText(blocks, payload.text.length))
            refuse(payload, "编辑内容的段落与正文不符");
        const root = content();
        if (!root) refuse(payload, "页面没有内容区域");
        state.live = true;
        state.editable = payload.editable === true;
        state.text = payload.text;
        state.blocks = blocks.map(newEntry);
        const fragment = document.createDocumentFragment();
        for (const entry of state.blocks) fragment.appendChild(entry.el);
        root.replaceChildren(fragment);
        if (state.editable) {
            root.setAttribute("contenteditable", "true");
            root.setAttribute("spellcheck", "false");
        } else {
            root.removeAttribute("contenteditable");
        }
    };

    // Source maps of containers ---------------------------------------------------------------

    const isAtom = (node) => node.nodeType === 1 && node.getAttribute("contenteditable") === "false";
    const isContainer = (node) => node.nodeType === 1 && node.hasAttribute("data-map");
    const indexIn = (node) => Array.prototype.indexOf.call(node.parentNode.childNodes, node);

    const pair = (text) => {
        const parts = String(text || "").split(",").map((part) => parseInt(part, 10));
        return parts.length === 2 && parts.every(isInteger) ? parts : null;
    };

    const blockEntry = (node) => {
        const element = node.nodeType === 1 ? node : node.parentElement;
        const wrapper = element && element.closest(".qlt-block");
        return wrapper ? entryOf.get(wrapper) || null : null;
    };

    // The absolute source range of an atom or a container.
    const sourceRange = (element) => {
        const entry = blockEntry(element);
        const relative = pair(element.getAttribute("data-src"));
        if (!entry || !relative) return null;
        return { s: entry.s + relative[0], e: entry.s + relative[1] };
    };

    const segmentsOf = (container) => {
        const map = container.getAttribute("data-map") || "";
        const segments = [];
        for (const part of map.split(";")) {
            if (part === "") continue;
            const n = part.split(",").map((x) => parseInt(x, 10));
            if (n.length < 3 || !n.every(isInteger)) continue;
            segments.push({ v: n[0], p: n[1], c: n[2], l: n.length > 3 ? n[3] : n[2] });
        }
        return segments;
    };

    // One container's visible units and atoms, in page order.
    class ContainerMap {
        constructor(container) {
            const entry = blockEntry(container);
            const range = pair(container.getAttribute("data-src")) || [0, 0];
            this.container = container;
            this.base = entry ? entry.s : 0;
            this.start = this.base + range[0];
            this.end = this.base + range[1];
            this.segments = segmentsOf(container);
            this.items = [];
            this.total = 0;
            this.collect(container, { afterBreak: false, afterBlock: false });
        }

        collect(parent, walk) {
            for (let node = parent.firstChild; node; node = node.nextSibling) {
                if (node.nodeType === 3) {
                    let skip = walk.afterBreak && node.data.startsWith("\n") ? 1 : 0;
                    if (walk.afterBlock && node.data.trim() === "") skip = node.data.length;
                    walk.afterBreak = false;
                    const length = node.data.length - skip;
                    this.items.push({ kind: "text", node, start: this.total, length, skip });
                    this.total += length;
                } else if (node.nodeType === 1) {
                    if (isAtom(node)) {
                        const range = sourceRange(node);
                        this.items.push({ kind: "atom", node, start: this.total, range });
                        walk.afterBreak = false;
                    } else if (node.tagName === "BR") {
                        this.items.push({ kind: "break", node, start: this.total });
                        this.total += 1;
                        walk.afterBreak = true;
                    } else if (isContainer(node) || blockTags.has(node.tagName)) {
                        walk.afterBlock = true;
                    } else {
                        this.collect(node, walk);
                    }
                }
            }
        }

        // The source span (absolute) of visible unit u.
        unit(u) {
            let best = null;
            for (const segment of this.segments) {
                if (segment.v <= u) best = segment;
                else break;
            }
            if (!best) return { s: this.start, e: this.start };
            const p = this.base + best.p;
            if (u < best.v + best.c) {
                if (best.c === best.l) return { s: p + u - best.v, e: p + u - best.v + 1 };
                return { s: p, e: p + best.l };
            }
            return { s: p + best.l, e: p + best.l };
        }

        itemEnd(item) {
            if (item.kind === "atom") return item.range ? item.range.e : this.unit(item.start - 1).e;
            if (item.kind === "break") return this.unit(item.start).e;
            return item.length > 0 ? this.unit(item.start + item.length - 1).e : null;
        }

        itemStart(item) {
            if (item.kind === "atom") return item.range ? item.range.s : this.unit(item.start).s;
            if (item.kind === "text" && item.length === 0) return null;
            return this.unit(item.start).s;
        }

        // Where a DOM point falls: its source offset, its visible index and the items on
        // either side of it.
        locate(node, offset) {
            const own = this.items.find((item) => item.kind === "text" && item.node === node);
            if (own && own.length > 0) {
                const k = Math.min(Math.max(offset - own.skip, 0), own.length);
                const index = this.items.indexOf(own);
                if (k > 0) {
                    const at = this.unit(own.start + k - 1).e;
                    const after = k < own.length ? own : this.items[index + 1] || null;
                    return { at, v: own.start + k, before: own, after };
                }
                return { at: this.unit(own.start).s, v: own.start, before: this.items[index - 1] || null, after: own };
            }
            const point = document.createRange();
            point.setStart(node, offset);
            let before = null;
            let after = null;
            for (const item of this.items) {
                if (item.kind === "atom" && item.node.contains(node)) {
                    before = item;
                    continue;
                }
                const endNode = item.kind === "text" ? item.node : item.node.parentNode;
                const endOffset = item.kind === "text" ? item.node.data.length : indexIn(item.node) + 1;
                if (point.comparePoint(endNode, endOffset) <= 0) before = item;
                else if (!after) after = item;
            }
            let at = null;
            if (before) at = this.itemEnd(before);
            if (at === null && after) at = this.itemStart(after);
            if (at === null) at = this.start;
            let v = 0;
            if (before) v = before.start + (before.kind === "text" ? before.length : before.kind === "break" ? 1 : 0);
            else if (after) v = after.start;
            return { at, v, before, after };
        }

        // The visible index and side for an absolute source offset.
        visibleFor(at) {
            const rel = at - this.base;
            for (const s of this.segments)
                if (s.c === s.l && s.p <= rel && rel < s.p + s.c) return { v: s.v + rel - s.p, after: true };
            for (const s of this.segments) if (s.p + s.l === rel) return { v: s.v + s.c, after: false };
            for (const s of this.segments) if (s.c !== s.l && s.p === rel) return { v: s.v, after: true };
            for (const s of this.segments) if (s.p < rel && rel < s.p + s.l) return { v: s.v + s.c, after: false };
            let found = { v: 0, after: true };
            for (const s of this.segments) if (s.p + s.l <= rel) found = { v: s.v + s.c, after: false };
            return found;
        }

        // A DOM point for an absolute source offset inside this container.
        point(at) {
            for (const item of this.items) {
                if (item.kind === "atom" && item.range && item.range.s < at && at < item.range.e) {
                    return [item.node.parentNode, indexIn(item.node) + 1];
                }
            }
            const { v, after } = this.visibleFor(at);
            // The end of an atom that no visible unit follows (a link ending its paragraph):
            // the caret goes after the atom, not before it.
            if (!after) {
                const atom = this.items.find(
                    (item) => item.kind === "atom" && item.range && item.range.s < at && item.range.e === at,
                );
                if (atom) return [atom.node.parentNode, indexIn(atom.node) + 1];
            }
            const find = (preferAfter) => {
                for (const item of this.items) {
                    if (item.kind === "text") {
                        const inside = preferAfter
                            ? v >= item.start && v < item.start + item.length
                            : v > item.start && v <= item.start + item.length;
                        if (inside) return [item.node, v - item.start + item.skip];
                    } else if (item.kind === "break" && preferAfter && v === item.start) {
                        return [item.node.parentNode, indexIn(item.node)];
                    }
                }
                return null;
            };
            const found = find(after) || find(!after);
            if (found) return found;
            const last = this.items[this.items.length - 1];
            if (v > 0 && last) {
                const parent = last.kind === "text" ? last.node : last.node.parentNode;
                return [parent, last.kind === "text" ? last.node.data.length : indexIn(last.node) + 1];
            }
            return [this.container, 0];
        }

        // The visible text, for grapheme boundaries.
        visibleText() {
            let text = "";
            for (const item of this.items) {
                if (item.kind === "text") text += item.node.data.slice(item.skip);
                else if (item.kind === "break") text += "\n";
            }
            return text;
        }
    }

    const containerOf = (node) => {
        const element = node.nodeType === 1 ? node : node.parentElement;
        const container = element && element.closest("[data-map]");
        return container && content() && content().contains(container) ? container : null;
    };

    // Source offsets of DOM points ------------------------------------------------------------

    // `end` tells whether the point ends a range (an atom holding it then counts whole).
    const sourceOf = (node, offset, end) => {
        const root = content();
        if (!root || !root.contains(node)) return null;
        if (state.phantom && state.phantom.el.contains(node)) return { at: state.phantom.at, phantom: true };
        const element = node.nodeType === 1 ? node : node.parentElement;
        const atom = element.closest('[contenteditable="false"]');
        const container = containerOf(node);
        if (atom && root.contains(atom) && (!container || container.contains(atom))) {
            const range = sourceRange(atom);
            if (range) return { at: end ? range.e : range.s, phantom: false };
        }
        if (container) return { at: new ContainerMap(container).locate(node, offset).at, phantom: false };
        if (node === root) {
            const next = root.childNodes[offset];
            const entry = next ? entryOf.get(next) : null;
            if (entry) return { at: entry.s, phantom: false };
            const last = state.blocks[state.blocks.length - 1];
            return { at: last ? last.e : 0, phantom: false };
        }
        const entry = blockEntry(node);
        if (!entry) return null;
        // Between the containers of a block: the nearest container edge, else the block's edge.
        const point = document.createRange();
        point.setStart(node, offset);
        let at = null;
        for (const candidate of entry.el.querySelectorAll("[data-map]")) {
            const map = new ContainerMap(candidate);
            if (point.comparePoint(candidate, 0) > 0) {
                if (at === null) at = map.start;
                break;
            }
            at = map.end;
        }
        if (at === null) at = offset === 0 ? entry.s : entry.e;
        return { at, phantom: false };
    };

    // The end of the last container before an offset, or null.
    const containerEndBefore = (at) => {
        for (let i = Math.min(blockIndexAt(at), state.blocks.length - 1); i >= 0; i -= 1) {
            let best = null;
            for (const container of containersOf(state.blocks[i])) {
                const range = sourceRange(container);
                if (range && range.e < at && (best === null || range.e > best)) best = range.e;
            }
            if (best !== null) return best;
        }
        return null;
    };

    const containerStartsAt = (at) => {
        const entry = state.blocks[blockIndexAt(at)];
        if (!entry) return false;
        return containersOf(entry).some((container) => {
            const range = sourceRange(container);
            return range && range.s === at;
        });
    };

    // The page's selection as source offsets, or null when it is not in the content.
    const selection = () => {
        const current = window.getSelection();
        if (!current || current.rangeCount === 0) return null;
        const range = current.getRangeAt(0);
        const start = sourceOf(range.startContainer, range.startOffset, false);
        let end = range.collapsed ? start : sourceOf(range.endContainer, range.endOffset, true);
        if (!start || !end) return null;
        // A selection the browser ends before the first character of the next block (a
        // triple click) ends with the text before it, not with the markup between them.
        if (!range.collapsed && range.endContainer.nodeType === 1 && end.at > start.at) {
            const previous = containerEndBefore(end.at);
            if (previous !== null && previous >= start.at && containerStartsAt(end.at)) end = { at: previous };
        }
        const from = Math.min(start.at, end.at);
        const to = Math.max(start.at, end.at);
        return { from, to, phantom: start.phantom && range.collapsed, range };
    };

    // DOM points of source offsets ------------------------------------------------------------

    // The container that holds an offset, both ends included; the last such one wins.
    // The index of the last block that starts at or before an offset, or -1.
    const blockIndexAt = (at) => {
        let low = 0;
        let high = state.blocks.length - 1;
        let found = -1;
        while (low <= high) {
            const middle = (low + high) >> 1;
            if (state.blocks[middle].s <= at) {
                found = middle;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        return found;
    };

    const containersOf = (entry) => Array.from(entry.el.querySelectorAll("[data-map]"));

    // The container that holds an offset, both ends included; the last such one wins.
    const containerAt = (at) => {
        const index = blockIndexAt(at);
        const entry = state.blocks[index];
        if (!entry || at > entry.e) return null;
        let found = null;
        for (const container of containersOf(entry)) {
            const range = sourceRange(container);
            if (range && range.s <= at && at <= range.e) found = container;
        }
        return found;
    };

    const domPoint = (at) => {
        const container = containerAt(at);
        if (container) return new ContainerMap(container).point(at);
        // Outside every container: the nearest container edge after it, else the last before it.
        const index = blockIndexAt(at);
        for (let i = Math.max(index, 0); i < state.blocks.length; i += 1) {
            for (const candidate of containersOf(state.blocks[i])) {
                const range = sourceRange(candidate);
                if (range && range.s > at) return new ContainerMap(candidate).point(range.s);
            }
        }
        for (let i = Math.min(index, state.blocks.length - 1); i >= 0; i -= 1) {
            const list = containersOf(state.blocks[i]);
            if (list.length === 0) continue;
            const map = new ContainerMap(list[list.length - 1]);
            return map.point(map.end);
        }
        return [content(), 0];
    };

    const removePhantom = () => {
        if (!state.phantom) return;
        state.phantom.el.remove();
        state.phantom = null;
    };

    // The placeholder paragraph of a phantom caret goes after the last block that ends at or
    // before the offset.
    const showPhantom = (at) => {
        removePhantom();
        const root = content();
        const paragraph = document.createElement("p");
        paragraph.className = "qlt-phantom";
        paragraph.appendChild(document.createElement("br"));
        let after = null;
        for (const entry of state.blocks) if (entry.e <= at) after = entry;
        if (after) after.el.after(paragraph);
        else root.prepend(paragraph);
        state.phantom = { at, el: paragraph };
        window.getSelection().setBaseAndExtent(paragraph, 0, paragraph, 0);
    };

    // Typing at the bottom of the window keeps the caret in view.
    const revealCaret = () => {
        const current = window.getSelection();
        if (!current || current.rangeCount === 0) return;
        const range = current.getRangeAt(0).cloneRange();
        range.collapse(false);
        let rect = range.getBoundingClientRect();
        if (rect.height === 0) {
            const node = range.startContainer;
            rect = (node.nodeType === 1 ? node : node.parentElement).getBoundingClientRect();
        }
        const margin = 24;
        if (rect.bottom > window.innerHeight - margin) window.scrollBy(0, rect.bottom - window.innerHeight + margin);
        else if (rect.top < margin) window.scrollBy(0, rect.top - margin);
    };

    const select = (from, to, phantom) => {
        const root = content();
        if (!root) return;
        const length = state.text.length;
        from = Math.min(Math.max(0, from), length);
        to = Math.min(Math.max(from, to), length);
        if (phantom && from === to) {
            showPhantom(from);
            return;
        }
        removePhantom();
        const start = domPoint(from);
        const end = from === to ? start : domPoint(to);
        window.getSelection().setBaseAndExtent(start[0], start[1], end[0], end[1]);
    };

    // Ops --------------------------------------------------------------------------------------

    const requestSync = () => {
        clearTimeout(state.watchdog);
        state.inFlight = null;
        state.intents = [];
        state.awaitingReset = true;
        post({ type: "sync" });
    };

    // An intent is a function that builds the op from the page as it is when the op goes out.
    const submit = (intent) => {
        if (!state.live || !state.editable || state.awaitingReset) return;
        if (state.inFlight !== null || state.composition) {
            state.intents.push(intent);
            return;
        }
        send(intent);
    };

    const send = (intent) => {
        const op = intent();
        if (!op) return false;
        const seq = ++state.seq;
        state.inFlight = seq;
        post({ type: "op", seq, ...op });
        clearTimeout(state.watchdog);
        state.watchdog = setTimeout(() => {
            if (state.inFlight === seq) requestSync();
        }, replyTimeout);
        return true;
    };

    const drain = () => {
        while (state.inFlight === null && !state.composition && !state.awaitingReset && state.intents.length > 0)
            send(state.intents.shift());
    };

    const rangeOp = (op, extra) => () => {
        const current = selection();
        if (!current) return null;
        return { op, from: current.from, to: current.to, ...extra };
    };

    // The markup of a pending style for text typed at that caret; the style is used up.
    const takePending = (from, to) => {
        const pending = state.pending;
        state.pending = null;
        return pending && from === to && from === pending.at ? inlineMarkers[pending.style] : null;
    };

    const insertOp = (text, targetRange) => () => {
        if (!text) return null;
        let current = selection();
        if (targetRange) {
            const start = sourceOf(targetRange.startContainer, targetRange.startOffset, false);
            const end = sourceOf(targetRange.endContainer, targetRange.endOffset, true);
            if (start && end) current = { from: start.at, to: end.at, phantom: start.phantom };
        }
        if (!current) return null;
        const op = { op: "insert", from: current.from, to: current.to, text };
        if (current.phantom) op.phantom = true;
        const wrap = takePending(current.from, current.to);
        if (wrap) op.wrap = wrap;
        return op;
    };

    // The stretch a Backspace or a forward delete removes at a caret: the grapheme beside it,
    // an atom whole, a hard break with the spaces before it, or the unit outside the
    // container's edge (which lets the application join or leave the block).
    const deletion = (backward) => () => {
        const current = selection();
        if (!current) return null;
        if (current.phantom) {
            // Nothing is there yet: the placeholder goes and the caret returns to the text.
            const at = current.from;
            removePhantom();
            select(at, at, false);
            return null;
        }
        if (current.from !== current.to) return { op: "delete", from: current.from, to: current.to, backward };
        const range = current.range;
        const container = containerOf(range.startContainer);
        const length = state.text.length;
        if (!container) {
            const at = current.from;
            return backward
                ? { op: "delete", from: Math.max(0, at - 1), to: at, backward }
                : { op: "delete", from: at, to: Math.min(length, at + 1), backward };
        }
        const map = new ContainerMap(container);
        const place = map.locate(range.startContainer, range.startOffset);
        const beside = backward ? place.before : place.after;
        if (beside && beside.kind === "atom" && beside.range)
            return { op: "delete", from: beside.range.s, to: beside.range.e, backward };
        const boundaries = graphemeBoundaries(map.visibleText());
        if (backward) {
            if (place.v <= 0) return { op: "delete", from: Math.max(0, map.start - 1), to: map.start, backward };
            const g = boundaries.filter((b) => b < place.v).pop() ?? place.v - 1;
            // Only the units themselves: markers around them (a closing "**") stay.
            const last = map.unit(place.v - 1);
            let from = map.unit(g).s;
            if (g === place.v - 1 && last.s === last.e) from = g > 0 ? map.unit(g - 1).e : map.start;
            return { op: "delete", from, to: Math.max(from, last.e), backward };
        }
        if (place.v >= map.total) return { op: "delete", from: map.end, to: Math.min(length, map.end + 1), backward };
        const next = boundaries.find((b) => b > place.v) ?? place.v + 1;
        const first = map.unit(place.v);
        let from = first.s;
        let to = map.unit(next - 1).e;
        if (next === place.v + 1 && first.s === first.e) {
            from = place.v > 0 ? map.unit(place.v - 1).e : map.start;
            to = first.s;
        }
        return { op: "delete", from, to: Math.max(from, to), backward };
    };

    const segmenter =
        typeof Intl === "object" && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
    const graphemeBoundaries = (text) => {
        if (!segmenter) return Array.from({ length: text.length + 1 }, (_, i) => i);
        const boundaries = [];
        for (const part of segmenter.segment(text)) boundaries.push(part.index);
        boundaries.push(text.length);
        return boundaries;
    };

    // A deletion the browser measured itself (by word or by line): its target range.
    const targetDeletion = (event, backward) => {
        const ranges = event.getTargetRanges ? event.getTargetRanges() : [];
        if (ranges.length === 0) return deletion(backward);
        const target = ranges[0];
        return () => {
            const start = sourceOf(target.startContainer, target.startOffset, false);
            const end = sourceOf(target.endContainer, target.endOffset, true);
            if (!start || !end) return deletion(backward)();
            return { op: "delete", from: Math.min(start.at, end.at), to: Math.max(start.at, end.at), backward };
        };
    };

    const taskOp = (box) => () => {
        // The item's text, or in a loose list its first paragraph: both start on the box's line.
        const holder = box.closest("li");
        const text = holder && (holder.hasAttribute("data-map") ? holder : box.closest("p[data-map]"));
        const range = text ? sourceRange(text) : null;
        if (!range) return null;
        return { op: "task", at: range.s };
    };

    // Replies ---------------------------------------------------------------------------------

    // The selection as offsets, carried over an edit so that it stays on the same text.
    const carried = (offsets, edit) => {
        if (!offsets || !edit) return offsets;
        const delta = edit.text.length - (edit.to - edit.from);
        // Text inserted at an offset goes before it: the page's caret follows what was typed.
        const move = (at) => (at < edit.from ? at : at >= edit.to ? at + delta : edit.from + edit.text.length);
        return { from: move(offsets.from), to: move(offsets.to), phantom: offsets.phantom };
    };

    const validEdit = (edit, length) =>
        edit &&
        typeof edit === "object" &&
        isInteger(edit.from) &&
        isInteger(edit.to) &&
        typeof edit.text === "string" &&
        0 <= edit.from &&
        edit.from <= edit.to &&
        edit.to <= length;

    // The block list after a patch, or null when the patch does not fit the page's blocks.
    const patched = (patch, length) => {
        if (!patch || typeof patch !== "object") return null;
        const { start, deleteCount, offsetDelta, lineDelta } = patch;
        const blocks = Array.isArray(patch.blocks) ? patch.blocks : null;
        if (![start, deleteCount, offsetDelta, lineDelta].every(isInteger) || !blocks) return null;
        if (start < 0 || deleteCount < 0 || start + deleteCount > state.blocks.length) return null;
        if (!blocks.every(validBlock)) return null;
        const kept = state.blocks.slice(start + deleteCount).map((entry) => ({
            s: entry.s + offsetDelta,
            e: entry.e + offsetDelta,
            l: entry.l + lineDelta,
        }));
        const list = [...state.blocks.slice(0, start), ...blocks, ...kept];
        return fitsText(list, length) ? list : null;
    };

    // Blocks wholly after an edit move by its change of length: those the patch keeps before
    // its run do not move at all, those after it move by its offset delta.
    const movesAlong = (edit, patch) => {
        const delta = edit.text.length - (edit.to - edit.from);
        const blocks = state.blocks;
        const firstKept = patch ? patch.start + patch.deleteCount : 0;
        const before = patch ? blocks[patch.start - 1] : null;
        if (before && before.s >= edit.to && delta !== 0) return false;
        const last = blocks[blocks.length - 1];
        if (blocks.length > firstKept && last.s >= edit.to && (patch ? patch.offsetDelta : 0) !== delta) return false;
        return true;
    };

    const applyPatch = (patch) => {
        const { start, deleteCount, offsetDelta, lineDelta } = patch;
        const removed = state.blocks.slice(start, start + deleteCount);
        const rest = state.blocks.slice(start + deleteCount);
        const added = patch.blocks.map(newEntry);
        const anchor = rest.length > 0 ? rest[0].el : null;
        for (const entry of removed) entry.el.remove();
        for (const entry of added) content().insertBefore(entry.el, anchor);
        for (const entry of rest) {
            entry.s += offsetDelta;
            entry.e += offsetDelta;
            entry.l += lineDelta;
            if (lineDelta !== 0) placeWrapper(entry);
        }
        state.blocks = [...state.blocks.slice(0, start), ...added, ...rest];
    };

    const focused = () => {
        const root = content();
        const current = window.getSelection();
        return root && current && current.rangeCount > 0 && root.contains(current.getRangeAt(0).startContainer);
    };

    const applyReply = (reply) => {
        if (!reply || typeof reply !== "object") return;
        if (state.composition) {
            state.heldReplies.push(reply);
            return;
        }
        const seq = isInteger(reply.seq) ? reply.seq : null;
        if ("reset" in reply) {
            if (seq !== null && seq !== state.inFlight && !state.awaitingReset) return;
            applyReset(reply.reset);
            return;
        }
        if (state.awaitingReset) return;
        if (seq !== null) {
            if (seq !== state.inFlight) return;
            clearTimeout(state.watchdog);
            state.inFlight = null;
        }
        const wasFocused = focused();
        const before = wasFocused ? selection() : null;
        let text = state.text;
        const edit = reply.edit === undefined ? null : reply.edit;
        if (edit !== null) {
            if (!validEdit(edit, text.length)) return requestSync();
            text = text.slice(0, edit.from) + edit.text + text.slice(edit.to);
        }
        const patch = reply.patch === undefined ? null : reply.patch;
        if (patch !== null && !patched(patch, text.length)) return requestSync();
        if (patch === null && edit !== null && !fitsText(state.blocks, text.length)) return requestSync();
        if (edit !== null && !movesAlong(edit, patch)) return requestSync();
        const target = reply.selection;
        if (target !== undefined && !validSelection(target, text.length)) return requestSync();

        state.text = text;
        if (edit !== null) for (const intent of state.intents) if (intent.carry) intent.carry(edit);
        if (patch !== null) {
            removePhantom();
            applyPatch(patch);
        }
        if (target !== undefined) {
            select(target.from, target.to, target.phantom === true);
            revealCaret();
        } else if (before && (edit !== null || patch !== null)) {
            const kept = carried(before, edit);
            select(kept.from, kept.to, kept.phantom);
        }
        if (typeof reply.pending === "string" && inlineMarkers[reply.pending]) {
            const current = selection();
            const at = current ? current.from : null;
            const same = state.pending && state.pending.style === reply.pending && state.pending.at === at;
            state.pending = same || at === null ? null : { style: reply.pending, at };
        }
        report();
        drain();
    };

    const validSelection = (target, length) =>
        target &&
        typeof target === "object" &&
        isInteger(target.from) &&
        isInteger(target.to) &&
        0 <= target.from &&
        target.from <= target.to &&
        target.to <= length;

    const applyReset = (payload) => {
        const before = focused() ? selection() : null;
        clearTimeout(state.watchdog);
        state.inFlight = null;
        state.awaitingReset = false;
        state.intents = [];
        state.pending = null;
        removePhantom();
        showPayload(payload);
        if (before) select(before.from, before.to, false);
        report();
    };

    // Reports: format state, format bar and link query at the caret -----------------------------

    const blockName = (container) => {
        const tag = container.tagName;
        if (/^H[1-6]$/.test(tag)) return tag.toLowerCase();
        if (tag === "CODE") return "codeBlock";
        if (tag === "TD" || tag === "TH") return "cell";
        const item = tag === "LI" ? container : container.closest("li");
        if (item && content().contains(item)) {
            if (item.classList.contains("task-list-item")) return "checklist";
            const list = item.parentElement;
            return list && list.tagName === "OL" ? "numbered" : "bulleted";
        }
        if (container.closest("blockquote")) return "quote";
        return "body";
    };

    const inlineNames = (node, container) => {
        const names = new Set();
        let element = node.nodeType === 1 ? node : node.parentElement;
        for (; element && element !== container; element = element.parentElement) {
            const tag = element.tagName;
            if (tag === "STRONG" || tag === "B") names.add("strong");
            else if (tag === "EM" || tag === "I") names.add("emphasis");
            else if (tag === "DEL" || tag === "S") names.add("strikethrough");
            else if (tag === "CODE") names.add("code");
            else if (tag === "U") names.add("underline");
            else if (tag === "MARK") names.add("highlight");
        }
        return names;
    };

    const formatState = (current) => {
        const blocks = new Set();
        let inline = new Set();
        if (current && !current.phantom) {
            const { range } = current;
            const first = containerOf(range.startContainer);
            const touched = [];
            for (let i = Math.max(blockIndexAt(current.from), 0); i < state.blocks.length; i += 1) {
                if (state.blocks[i].s > current.to) break;
                touched.push(...containersOf(state.blocks[i]));
            }
            for (const container of touched) {
                const r = sourceRange(container);
                if (!r) continue;
                const touches = container === first || (r.e >= current.from && r.s <= current.to && r.s < current.to);
                if (!touches) continue;
                const name = blockName(container);
                if (name) blocks.add(name);
            }
            if (first) inline = inlineNames(range.startContainer, first);
            const pending = state.pending;
            if (pending && current.from === current.to && pending.at === current.from) inline.add(pending.style);
        } else if (current && current.phantom) {
            blocks.add("body");
        }
        return { type: "format", block: Array.from(blocks).sort(), inline: Array.from(inline).sort() };
    };

    // The bar stands over the first line of a selection that holds text; the message without a
    // line hides it.
    const formatBar = (current) => {
        if (!current || current.from === current.to || current.phantom) return { type: "formatBar" };
        // Nothing to format in a formula or the front matter's summary: they are edited as source.
        const common = current.range.commonAncestorContainer;
        const holder = common.nodeType === 1 ? common : common.parentElement;
        if (holder && holder.closest('[contenteditable="false"]')) return { type: "formatBar" };
        const rects = Array.from(current.range.getClientRects()).filter((r) => r.width > 0 || r.height > 0);
        if (rects.length === 0) return { type: "formatBar" };
        const above = rects[0].top >= 48;
        const line = above ? rects[0] : rects[rects.length - 1];
        const round = (n) => Math.round(n * 100) / 100;
        return {
            type: "formatBar",
            line: { x: round(line.left), y: round(line.top), width: round(line.width), height: round(line.height) },
            x: round(line.left + line.width / 2),
            above,
        };
    };

    // An unclosed "[[" on the caret's line, before the caret.
    const inLinkQuery = (at) => {
        const lineStart = state.text.lastIndexOf("\n", at - 1) + 1;
        const before = state.text.slice(lineStart, at);
        const open = before.lastIndexOf("[[");
        return open >= 0 && before.indexOf("]]", open) < 0;
    };

    const postChanged = (key, body) => {
        const text = JSON.stringify(body);
        if (state.reported[key] === text) return;
        state.reported[key] = text;
        post(body);
    };

    const report = () => {
        if (!state.live || !state.editable) return;
        const current = focused() ? selection() : null;
        if (state.pending && (!current || current.from !== current.to || current.from !== state.pending.at))
            state.pending = null;
        if (state.phantom && (!current || !current.phantom)) removePhantom();
        postChanged("format", formatState(current));
        postChanged("bar", formatBar(current));
        const caret = current && current.from === current.to && !current.phantom ? current.from : null;
        const open = caret !== null && !state.composition && inLinkQuery(caret);
        if (open) {
            if (state.reported.linkCaret !== caret) post({ type: "suggestCaret", from: caret });
            state.reported.linkCaret = caret;
        } else if (state.reported.linkCaret !== null) {
            // The caret left the link: once more, so that the application closes its list.
            state.reported.linkCaret = null;
            if (caret !== null) post({ type: "suggestCaret", from: caret });
        }
    };

    // Events ----------------------------------------------------------------------------------

    const editingEvent = (event) => {
        if (!state.live || !state.editable) return false;
        const root = content();
        return root && event.target instanceof Node && root.contains(event.target);
    };

    const lineFeeds = (text) => (typeof text === "string" ? text.replace(/\r\n?/g, "\n") : "");
    const pastedText = (event) =>
        lineFeeds(event.dataTransfer ? event.dataTransfer.getData("text/plain") : event.data);

    // Text copied from the page is what the page showed: pasted back it must show the same, so
    // it is written as Markdown that reads as that text. The copy marks its plain text with this
    // flavour; plain text from anywhere else is pasted as the Markdown it is.
    const shownTextType = "application/x-quillet-shown-text";

    // Markdown that renders as `text`: whatever could open markup is escaped with a backslash,
    // and so is what would make a line a heading, a list item, a quote or a setext underline.
    // Underscores inside a word, and "<" and "&" that start no tag or entity, stay as they are.
    const literalMarkdown = (text, inCell) =>
        text
            .split("\n")
            .map((line) => {
                let out = line
                    .replace(/[\\`*[\]~$]/g, "\\$&")
                    .replace(/_/g, (mark, at, whole) =>
                        /[\p{L}\p{N}]/u.test(whole[at - 1] || "") && /[\p{L}\p{N}]/u.test(whole[at + 1] || "")
                            ? mark
                            : "\\_",
                    )
                    .replace(/<(?=[A-Za-z/!?])/g, "\\<")
                    .replace(/&(?=#?[A-Za-z0-9]+;)/g, "\\&");
                if (inCell) out = out.replace(/\|/g, "\\|");
                return out.replace(/^([ \t]*)([#+\-=>])/, "$1\\$2").replace(/^([ \t]*\d+)([.)])/, "$1\\$2");
            })
            .join("\n");

    // Pasting text the page showed: in code it goes in as it is, anywhere else as Markdown that
    // shows it (decided where the caret is when the op goes out).
    const literalInsert = (text) => () => {
        const current = selection();
        if (!current) return null;
        const start = current.phantom ? null : current.range.startContainer;
        const element = start && (start.nodeType === 1 ? start : start.parentElement);
        const container = start ? containerOf(start) : null;
        // In a code block or a code span a backslash would show: the text goes in unchanged.
        const inCode = element !== null && element.closest("#content code") !== null;
        const cell = container !== null && (container.tagName === "TD" || container.tagName === "TH");
        return insertOp(inCode ? text : literalMarkdown(text, cell))();
    };

    // The page's copy: its plain text and HTML as the engine would write them, and the mark
    // that tells a later paste the text came from here. True when something was copied.
    const copyShown = (event) => {
        const root = content();
        const current = window.getSelection();
        if (!state.live || !root || !event.clipboardData || !current || current.rangeCount === 0) return false;
        const range = current.getRangeAt(0);
        if (range.collapsed || !root.contains(range.commonAncestorContainer)) return false;
        const text = lineFeeds(current.toString());
        const holder = document.createElement("div");
        holder.appendChild(range.cloneContents());
        event.clipboardData.setData("text/plain", text);
        event.clipboardData.setData("text/html", holder.innerHTML);
        event.clipboardData.setData(shownTextType, text);
        event.preventDefault();
        return true;
    };

    document.addEventListener(
        "beforeinput",
        guarded((event) => {
            if (!editingEvent(event)) return;
            const type = event.inputType;
            // The composition runs in the page; its text goes out as one insert at its end.
            if (type === "insertCompositionText" || type === "deleteCompositionText") return;
            event.preventDefault();
            if (state.composition) return;
            switch (type) {
                case "insertText":
                case "insertReplacementText":
                    submit(insertOp(event.data ?? pastedText(event)));
                    break;
                case "insertFromPaste":
                case "insertFromPasteAsQuotation":
                case "insertFromYank":
                    submit(insertOp(pastedText(event)));
                    break;
                case "insertFromDrop": {
                    const ranges = event.getTargetRanges ? event.getTargetRanges() : [];
                    submit(insertOp(pastedText(event), ranges[0]));
                    break;
                }
                case "insertParagraph":
                    submit(rangeOp("newline"));
                    break;
                case "insertLineBreak":
                    submit(rangeOp("lineBreak"));
                    break;
                case "deleteContentBackward":
                    submit(deletion(true));
                    break;
                case "deleteContentForward":
                    submit(deletion(false));
                    break;
                case "deleteByCut":
                case "deleteContent":
                    submit(rangeOp("delete", { backward: true }));
                    break;
                case "deleteWordBackward":
                case "deleteSoftLineBackward":
                case "deleteHardLineBackward":
                    submit(targetDeletion(event, true));
                    break;
                case "deleteWordForward":
                case "deleteSoftLineForward":
                case "deleteHardLineForward":
                    submit(targetDeletion(event, false));
                    break;
                default:
                    // Formatting, undo and the like come from the application's commands.
                    break;
            }
        }),
        true,
    );

    document.addEventListener(
        "copy",
        guarded((event) => copyShown(event)),
        true,
    );

    document.addEventListener(
        "cut",
        guarded((event) => {
            if (!editingEvent(event) || state.composition || !copyShown(event)) return;
            submit(rangeOp("delete", { backward: true }));
        }),
        true,
    );

    document.addEventListener(
        "paste",
        guarded((event) => {
            if (!editingEvent(event) || state.composition || !event.clipboardData) return;
            const text = lineFeeds(event.clipboardData.getData("text/plain"));
            if (!text || lineFeeds(event.clipboardData.getData(shownTextType)) !== text) return;
            event.preventDefault();
            submit(literalInsert(text));
        }),
        true,
    );

    const suggestKeys = { ArrowDown: "down", ArrowUp: "up", Enter: "accept", Tab: "accept", Escape: "dismiss" };

    document.addEventListener(
        "keydown",
        guarded((event) => {
            if (!editingEvent(event) || event.isComposing || event.keyCode === 229) return;
            if (state.suggesting && suggestKeys[event.key] && !event.altKey && !event.ctrlKey && !event.metaKey) {
                event.preventDefault();
                post({ type: "suggest", key: suggestKeys[event.key] });
                return;
            }
            if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
                event.preventDefault();
                submit(rangeOp("indent", { outdent: event.shiftKey }));
            }
        }),
        true,
    );

    document.addEventListener(
        "compositionstart",
        guarded((event) => {
            if (!editingEvent(event)) return;
            const current = selection();
            const entry = current && !current.phantom ? blockEntry(current.range.startContainer) : null;
            state.composition = current
                ? { from: current.from, to: current.to, phantom: current.phantom, block: entry }
                : { from: null };
        }),
        true,
    );

    document.addEventListener(
        "compositionend",
        guarded((event) => {
            const composition = state.composition;
            if (!composition) return;
            state.composition = null;
            const held = state.heldReplies.splice(0);
            let span = composition.from === null ? null : { from: composition.from, to: composition.to };
            for (const reply of held) {
                if (reply && reply.edit && validEdit(reply.edit, state.text.length)) span = carried(span, reply.edit);
                applyReply(reply);
            }
            const text = typeof event.data === "string" ? event.data : "";
            if (!text || !span) {
                // Nothing committed: the block shows what it showed before.
                const index = composition.block ? state.blocks.indexOf(composition.block) : -1;
                if (index >= 0) restoreBlock(index);
                drain();
                return;
            }
            // The offsets were taken when the composition began: replies applied before the
            // insert goes out carry them along.
            const intent = () => {
                const op = { op: "insert", from: span.from, to: span.to, text };
                if (composition.phantom) op.phantom = true;
                // The block the composition wrote into is sent again even when its source
                // comes out unchanged, so that the page drops what the composition left.
                const index = composition.block ? state.blocks.indexOf(composition.block) : -1;
                if (index >= 0) op.refresh = [index];
                const wrap = takePending(span.from, span.to);
                if (wrap) op.wrap = wrap;
                return op;
            };
            intent.carry = (edit) => (span = carried(span, edit));
            submit(intent);
            drain();
        }),
        true,
    );

    // A block brought back to the HTML it was sent with (after a composition left nothing).
    const restoreBlock = (index) => {
        const entry = state.blocks[index];
        const fresh = newEntry(entry);
        entry.el.replaceWith(fresh.el);
        state.blocks[index] = fresh;
    };

    document.addEventListener(
        "click",
        guarded((event) => {
            if (!editingEvent(event)) return;
            const target = event.target instanceof Element ? event.target : null;
            const box = target && target.matches(taskBoxes) ? target : null;
            if (!box) return;
            event.preventDefault();
            submit(taskOp(box));
        }),
        true,
    );

    // The caret at the end of the document: after the text of a closing paragraph, or else in a
    // new paragraph after the last block (below a note's title, a list or a table), where typing
    // starts the next paragraph.
    const caretAtEnd = () => {
        const last = state.blocks[state.blocks.length - 1];
        const containers = last && last.k === "p" ? containersOf(last) : [];
        if (containers.length > 0) {
            const end = new ContainerMap(containers[containers.length - 1]).end;
            select(end, end, false);
        } else {
            select(last ? last.e : 0, last ? last.e : 0, true);
        }
    };

    // Whether a click fell on the blank page below the last block (not on the scroll bar).
    const belowTheBlocks = (event) => {
        const root = content();
        const target = event.target;
        const blank = target === root || target === document.body || target === document.documentElement;
        if (!blank || event.clientX >= document.documentElement.clientWidth) return false;
        const lastShown = root.lastElementChild;
        return !lastShown || event.clientY > lastShown.getBoundingClientRect().bottom;
    };

    // A click in the blank page below the last block gives the caret, as a click beside a line
    // gives it on that line; the engine itself gives none outside the content.
    document.addEventListener(
        "mousedown",
        guarded((event) => {
            if (!state.live || !state.editable || event.button !== 0 || event.shiftKey) return;
            const root = content();
            if (!root || !belowTheBlocks(event)) return;
            event.preventDefault();
            root.focus({ preventScroll: true });
            caretAtEnd();
            report();
        }),
        true,
    );

    // A raw block (front matter, raw HTML, a rule, a diagram or a formula) is edited as source
    // in the application's popover.
    document.addEventListener(
        "dblclick",
        guarded((event) => {
            if (!editingEvent(event)) return;
            const element = event.target instanceof Element ? event.target : null;
            const entry = element ? blockEntry(element) : null;
            if (!entry || entry.k !== "atom") return;
            event.preventDefault();
            const rect = entry.el.getBoundingClientRect();
            post({
                type: "source",
                from: entry.s,
                to: entry.e,
                rect: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
            });
        }),
        true,
    );

    // Dragging text inside the page would move it behind the application's back.
    document.addEventListener(
        "dragstart",
        guarded((event) => {
            if (editingEvent(event)) event.preventDefault();
        }),
        true,
    );

    document.addEventListener(
        "selectionchange",
        guarded(() => {
            if (!state.composition) report();
        }),
    );

    // Calls of the application --------------------------------------------------------------

    const commandOps = {
        format: (args) => {
            if (typeof args.style !== "string") return null;
            const extra = { style: args.style };
            if (typeof args.url === "string") extra.url = args.url;
            return rangeOp("format", extra);
        },
        indent: (args) => rangeOp("indent", { outdent: args.outdent === true }),
        link: (args) => (typeof args.text === "string" ? rangeOp("link", { text: args.text }) : null),
        replace: (args) =>
            isInteger(args.from) && isInteger(args.to) && typeof args.text === "string"
                ? () => ({ op: "replace", from: args.from, to: args.to, text: args.text })
                : null,
        undo: () => () => ({ op: "undo" }),
        redo: () => () => ({ op: "redo" }),
    };

    const render = quillet.render;
    quillet.render = function (html, restoring) {
        resetSession();
        state.live = false;
        state.editable = false;
        state.blocks = [];
        state.text = "";
        return render.call(quillet, html, restoring);
    };

    Object.assign(quillet.edit, {
        // Shows a live document; a scroll state is restored afterwards.
        load(payload, restoring) {
            resetSession();
            showPayload(payload);
            if (restoring) quillet.restore(restoring);
            else window.scrollTo(0, 0);
        },

        // One reply of the application to an op, or an update it sends on its own.
        apply(reply) {
            if (!state.live) return;
            applyReply(reply);
        },

        // Selects a source range and gives the page the keyboard focus.
        select(from, to) {
            if (!state.live || !isInteger(from)) return;
            const root = content();
            if (state.editable) root.focus({ preventScroll: true });
            select(from, isInteger(to) ? to : from, false);
            revealCaret();
            report();
        },

        // A command of the menus, the format bar, the link list or the source popover.
        command(name, args) {
            const make = Object.prototype.hasOwnProperty.call(commandOps, name) ? commandOps[name] : null;
            const intent = make && make(args && typeof args === "object" ? args : {});
            if (intent) submit(intent);
        },

        // Suggestion mode: the list keys go to the application. Entering it answers where the
        // caret is.
        suggest(on) {
            state.suggesting = on === true && state.live && state.editable;
            if (!state.suggesting) return null;
            const current = window.getSelection();
            if (!current || current.rangeCount === 0) return null;
            const range = current.getRangeAt(0).cloneRange();
            range.collapse(true);
            let rect = range.getBoundingClientRect();
            if (rect.height === 0) {
                const node = range.startContainer;
                const element = node.nodeType === 1 ? node : node.parentElement;
                rect = element.getBoundingClientRect();
            }
            return { x: rect.left, y: rect.top, height: rect.height };
        },

        // Resolves once every edit the page holds has reached the application and been answered:
        // keys typed and still queued behind the op in flight. The application asks before it
        // saves for good (quitting). True when nothing is left; false when the page gave up
        // waiting for a reply that did not come.
        //
        // Keys the window system handed over just before this call travel to the page apart from
        // it and may still be on their way; the page takes them in before its next frame. So the
        // first check waits two frames, or a short while where no frames are drawn.
        settle() {
            const started = Date.now();
            return new Promise((resolve) => {
                const check = () => {
                    const idle = state.inFlight === null && state.intents.length === 0;
                    if (idle || !state.live || Date.now() - started > replyTimeout) resolve(idle);
                    else setTimeout(check, 4);
                };
                let begun = false;
                const begin = () => {
                    if (begun) return;
                    begun = true;
                    check();
                };
                requestAnimationFrame(() => requestAnimationFrame(begin));
                setTimeout(begin, settleFrameWait);
            });
        },
    });
})();
