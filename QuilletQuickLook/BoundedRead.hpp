// Reads an outside file whose size the caller bounds: the file is opened without waiting
// (a FIFO with no writer answers at once), refused unless it is a regular file, refused when
// its reported size is over the limit, and never read past limit + 1 bytes, so a file that
// grows while it is read, or lies about its size, cannot make the reader hold more.
#pragma once

#include <cstddef>
#include <string>

namespace quillet {

struct BoundedRead {
    enum class Outcome {
        read,           // bytes holds the whole file
        failed,         // errorNumber says why (opening, reading, or a folder)
        notRegularFile, // a FIFO, a device, a socket
        tooLarge,       // more than the limit
    };

    static BoundedRead file(const std::string& path, std::size_t limit);

    Outcome outcome = Outcome::failed;
    int errorNumber = 0;
    std::string bytes;
};

} // namespace quillet
