// The reader page script. It runs in the reader's own script world, beside the page (whose
// own scripts never run), and defines the global `quillet`, which the application calls, and
// `quillet.edit`, which the editor script fills. It shows read-only HTML, reports and restores
// the scroll position as a source line and an offset in page units, scrolls to headings and
// lines, draws diagrams, hands clicked links to the application and reports its own errors.
//
// Source lines: an element's `data-line` is its line in the document; inside an element that
// carries `data-base-line` (a live block), `data-line` counts from that block's first line, 0
// being the block's own line.
//
// Messages go out through `quilletBridge.post`, which the page's channel provides.
"use strict";
(function () {
    const post = (body) => {
        if (window.quilletBridge) window.quilletBridge.post(body);
    };
    const reportError = (message, stack) =>
        post({ type: "error", message: String(message || ""), stack: String(stack || "") });

    const content = () => document.getElementById("content");

    // The document line of an element with `data-line`.
    const lineOf = (element) => {
        let line = parseInt(element.getAttribute("data-line"), 10);
        if (Number.isNaN(line)) return null;
        const block = element.parentElement && element.parentElement.closest("[data-base-line]");
        const own = element.hasAttribute("data-base-line") ? element : block;
        if (own) {
            const base = parseInt(own.getAttribute("data-base-line"), 10);
            if (!Number.isNaN(base)) line = own === element ? base : base + line;
        }
        return line;
    };

    // Elements with a source line in page order, with their lines.
    const lines = () => {
        const root = content();
        if (!root) return [];
        const found = [];
        for (const element of root.querySelectorAll("[data-line], [data-base-line]")) {
            const line = lineOf(element);
            if (line !== null && element.getClientRects().length > 0) found.push({ element, line });
        }
        return found;
    };

    const pageTop = (element) => element.getBoundingClientRect().top + window.scrollY;

    // The element that stands for a source line: the last one that starts at or before it.
    const elementForLine = (line) => {
        let best = null;
        for (const entry of lines()) {
            if (entry.line > line) continue;
            if (!best || entry.line > best.line) best = entry;
        }
        return best;
    };

    const scrollToY = (y) => window.scrollTo(0, Math.max(0, y));

    const quillet = {
        edit: {},

        // Replaces the content with read-only HTML; a scroll state is restored afterwards.
        render(html, state) {
            const root = content();
            if (!root) throw new Error("页面没有内容区域");
            root.innerHTML = typeof html === "string" ? html : "";
            root.removeAttribute("contenteditable");
            if (state) quillet.restore(state);
            else scrollToY(0);
        },

        // The HTML the content area shows now, edits included.
        contentHTML() {
            const root = content();
            return root ? root.innerHTML : "";
        },

        // The top of the view: the line of the last element whose top is at or above the view's
        // top (the first element when none is), and how far the view is scrolled past it.
        capture() {
            const all = lines();
            if (all.length === 0) return { line: 1, offset: window.scrollY };
            let chosen = all[0];
            for (const entry of all) {
                if (entry.element.getBoundingClientRect().top <= 0.5) {
                    if (pageTop(entry.element) >= pageTop(chosen.element)) chosen = entry;
                }
            }
            return { line: chosen.line, offset: window.scrollY - pageTop(chosen.element) };
        },

        // Scrolls so that `state.line` is `state.offset` page units above the view's top;
        // `atBottom` scrolls to the end instead.
        restore(state) {
            if (!state || typeof state !== "object") return;
            if (state.atBottom === true) {
                scrollToY(document.documentElement.scrollHeight);
                return;
            }
            const line = Number(state.line);
            const offset = Number(state.offset) || 0;
            const entry = Number.isFinite(line) ? elementForLine(line) : null;
            scrollToY((entry ? pageTop(entry.element) : 0) + offset);
        },

        // Whether a heading (or any element) with that id is in the content.
        scrollToAnchor(id) {
            const root = content();
            if (!root || typeof id !== "string" || id === "") return false;
            const target = document.getElementById(id);
            if (!target || !root.contains(target)) return false;
            scrollToY(pageTop(target));
            return true;
        },

        scrollToLine(line) {
            const entry = elementForLine(Number(line));
            if (!entry) return false;
            scrollToY(pageTop(entry.element));
            return true;
        },

        // Draws every diagram block not drawn yet with the diagram library the application
        // loaded into this world; answers a description of the diagrams that failed, or null.
        async renderMermaid() {
            const library = window.mermaid;
            const root = content();
            if (!library || !root) return null;
            const blocks = Array.from(root.querySelectorAll(".mermaid:not([data-drawn])"));
            if (blocks.length === 0) return null;
            const dark = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches;
            library.initialize({ startOnLoad: false, securityLevel: "strict", theme: dark ? "dark" : "default" });
            const failures = [];
            let counter = 0;
            for (const block of blocks) {
                const source = block.getAttribute("data-source") ?? block.textContent;
                block.setAttribute("data-source", source);
                try {
                    const { svg } = await library.render(`quillet-diagram-${Date.now()}-${counter++}`, source);
                    block.innerHTML = svg;
                    block.setAttribute("data-drawn", "");
                } catch (error) {
                    failures.push(error && error.message ? error.message : String(error));
                }
            }
            return failures.length ? failures.join("\n") : null;
        },
    };

    // A listener's error is reported like any other: errors of this world never reach the
    // page's own error handlers.
    const guarded = (listener) => (event) => {
        try {
            listener(event);
        } catch (error) {
            reportError(error && error.message ? error.message : String(error), error && error.stack);
        }
    };

    // A click on a link goes to the application, except a link within the page, which
    // scrolls, and a link inside text being edited, which needs Ctrl (or ⌘) to be followed.
    document.addEventListener(
        "click",
        guarded((event) => {
            if (event.defaultPrevented || event.button !== 0) return;
            const target = event.target instanceof Element ? event.target : null;
            const link = target && target.closest("a[href]");
            if (!link || !content() || !content().contains(link)) return;
            const href = link.getAttribute("href");
            if (href.startsWith("#")) {
                event.preventDefault();
                quillet.scrollToAnchor(decodeURIComponent(href.slice(1)));
                return;
            }
            const editable = link.isContentEditable;
            if (editable && !(event.ctrlKey || event.metaKey)) return;
            event.preventDefault();
            post({ type: "open", href: link.href });
        }),
        true,
    );

    window.addEventListener("error", (event) =>
        reportError(event.message, event.error && event.error.stack ? event.error.stack : ""),
    );
    window.addEventListener("unhandledrejection", (event) => {
        const reason = event.reason;
        reportError(reason && reason.message ? reason.message : String(reason), reason && reason.stack);
    });

    window.quillet = quillet;
})();
