// Rendered top-level blocks by their own source text, so that rendering again after a
// keystroke renders only the blocks whose text changed. The key is the block's source and
// nothing else (not its position, line or the render options): everything position-dependent
// in a block's HTML is relative to the block, and a heading's id is written in afresh on every
// use. One cache serves one document; renders on several threads may share it, and its
// entries are touched only under its lock, one lookup or one store at a time.
#pragma once

#include "MarkdownRendering/LiveLayout.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

class LiveRenderCache {
public:
    // Past this many entries the next store empties the cache first, so it never holds more
    // than one entry beyond it.
    static constexpr std::size_t maximumEntries = 4000;
    // Stands for a heading's id in a stored heading's HTML.
    static constexpr std::string_view idPlaceholder = "\xEE\x80\x92"; // U+E012

    struct Entry {
        std::string html; // a heading's id attribute holds `idPlaceholder` in place of the id
        LiveLayout::BlockKind kind = LiveLayout::BlockKind::paragraph;
        std::vector<LiveLayout::Container> containers; // ranges relative to the block's start
        std::vector<LiveLayout::Inline> inlines;       // ranges relative to the block's start
        bool usesMath = false;
        bool usesMermaid = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    LiveRenderCache() = default;
    // A cache emptied past `bound` entries instead (a document of more top-level blocks than
    // the usual bound would otherwise render most of its blocks again on every keystroke).
    explicit LiveRenderCache(std::size_t bound) : bound_(bound) {}
    LiveRenderCache(const LiveRenderCache&) = delete;
    LiveRenderCache& operator=(const LiveRenderCache&) = delete;

    // Entries are shared, never changed once stored: a lookup holds the lock only to find one.
    std::shared_ptr<const Entry> lookup(const std::u16string& key) const;
    void store(std::u16string key, Entry entry);
    // A new bound; the entries stay (a document that grows keeps its rendered blocks).
    void setBound(std::size_t bound);
    void clear();
    std::size_t count() const;

private:
    std::size_t bound_ = maximumEntries;
    mutable std::mutex lock_;
    std::unordered_map<std::u16string, std::shared_ptr<const Entry>> entries_;
};

} // namespace quillet
