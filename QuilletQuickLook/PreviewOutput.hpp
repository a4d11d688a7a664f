// Writes a preview reply for hosts that cannot take attachments. As a page: every image
// source "cid:image-N" that names an attachment becomes a data: URI of its bytes, encoded
// piece by piece straight into the output, so forty large pictures are never held twice.
// As JSON: the reply as it stands, for tests and other hosts. Both return false when the
// output could not be written (errno says why).
#pragma once

#include "PreviewProvider.hpp"

#include <cstdio>

namespace quillet {

class PreviewOutput {
public:
    static bool writePage(const PreviewReply& reply, std::FILE* output);
    static bool writeJSON(const PreviewReply& reply, std::FILE* output);
};

} // namespace quillet
