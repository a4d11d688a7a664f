// The allocator's settings for a process that asks the index one question and ends (every
// command but `mcp`). Ranking a common word builds arrays of tens of thousands of rows that grow
// by doubling; with the allocator's defaults each array past 128 KiB gets a fresh mapping of its
// own, so every doubling touches new pages, and in a fresh process the page faults cost as much
// as the ranking. Taken from the heap instead, a freed array's pages serve the next one, and the
// heap is not handed back before the process ends. Call first thing in `main`, on one thread.
#pragma once

namespace quillet::QuilletCLI {

void keepFreedMemoryForReuse();

} // namespace quillet::QuilletCLI
