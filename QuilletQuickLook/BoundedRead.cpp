/*
 * Opens a file, checks through the open descriptor what it is and how large it says it is, then
 * reads to its end into a buffer that may grow to limit + 1 bytes. The extra byte tells a file of
 * exactly the limit from a longer one. Refusals and failed system calls come back as outcomes with
 * empty bytes.
 */
#include "BoundedRead.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

BoundedRead result(BoundedRead::Outcome outcome, int errorNumber = 0) {
    BoundedRead read;
    read.outcome = outcome;
    read.errorNumber = errorNumber;
    return read;
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

BoundedRead BoundedRead::file(const std::string& path, std::size_t limit) {
    // O_NONBLOCK only matters for opening: on a regular file reads never wait anyway.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return result(Outcome::failed, errno);
    struct stat status {};
    // errno is copied into the result before the descriptor's destructor calls close, which could
    // change it.
    if (fstat(file.get(), &status) != 0) return result(Outcome::failed, errno);
    if (S_ISDIR(status.st_mode)) return result(Outcome::failed, EISDIR);
    if (!S_ISREG(status.st_mode)) return result(Outcome::notRegularFile);
    if (status.st_size > 0 && static_cast<std::size_t>(status.st_size) > limit)
        return result(Outcome::tooLarge);

    BoundedRead read = result(Outcome::read);
    // Sized from the report, bounded by the limit: a file that grew meanwhile is caught below.
    read.bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1);
    std::size_t filled = 0;
    while (filled < read.bytes.size()) {
        const ssize_t count = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return result(Outcome::failed, errno);
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
        // A full buffer means the file outgrew its reported size, so the buffer doubles: with
        // limit 100 and a reported 10 it goes 11, 22, 44, 88, 101, and 101 filled bytes mean too
        // large.
        if (filled == read.bytes.size() && filled <= limit)
            read.bytes.resize(std::min(filled * 2, limit + 1));
    }
    if (filled > limit) return result(Outcome::tooLarge);
    read.bytes.resize(filled);
    return read;
}

} // namespace quillet
