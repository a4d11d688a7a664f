// The depth of a walk over a document's nested elements: the readers stop descending past
// their limit, so hostile nesting costs neither the stack nor unbounded time.
#pragma once

namespace quillet {

// Counts one level of nesting for as long as it lives.
class NestingDepth {
public:
    explicit NestingDepth(int& depth) : depth_(depth) { ++depth_; }
    ~NestingDepth() { --depth_; }
    NestingDepth(const NestingDepth&) = delete;
    NestingDepth& operator=(const NestingDepth&) = delete;

private:
    int& depth_;
};

} // namespace quillet
