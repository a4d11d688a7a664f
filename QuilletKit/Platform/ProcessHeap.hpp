// The C library allocator's settings for the whole process, set once at the start of `main`,
// on one thread, before any other thread exists.
//
// With the allocator's defaults, memory freed at the top of a heap is handed back to the kernel
// as soon as more than a small threshold lies free there (128 KiB, raised to twice the largest
// separately mapped block freed so far), and blocks past the mapping threshold get a mapping of
// their own that is unmapped when freed. Work that builds and frees a few megabytes again and
// again, such as rendering a document of some hundred kilobytes on every open or every
// keystroke, then takes fresh pages from the kernel every time, and on this kind of input the
// page faults cost more than the work itself.
#pragma once

namespace quillet::ProcessHeap {

// For a process that does one job and ends (the command-line tool, the previewer): freed
// memory is never handed back before the process ends, blocks up to 32 MiB come from the heap,
// and the heap grows in large steps.
void keepFreedMemoryUntilExit();

// For a process that lives on (the application): blocks up to 32 MiB come from the heap, and
// each heap keeps at most `keptFreeBytes` free at its top for the next work; beyond that it is
// handed back as before. So the cost when idle is bounded: at most this much per heap that
// once held as much, and only up to what the work before had used.
inline constexpr long keptFreeBytes = 64L << 20;
void keepFreedMemoryBounded();

// Hands every free page of every heap back to the kernel now (the application does so every
// half minute, so that a window left alone holds only what it uses). Any thread; it holds each
// heap's lock for the time of a pass over that heap's free memory.
void handBackFreedMemory();

} // namespace quillet::ProcessHeap
