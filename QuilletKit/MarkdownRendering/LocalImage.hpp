// The test a local file passes before its bytes go into a page as an image (the preview's
// attachments, an exported page's data: URLs), beside the signature of its first bytes
// (Platform/ImageSignature): the path does not reach, through a symbolic link, a file outside the
// document's own folder. A cloned repository's "logo.png" that links to ~/.ssh/id_rsa fails
// both. Plain functions on any thread; the folder test reads only the file system's links.
#pragma once

#include <string>

namespace quillet {

struct LocalImage {
    // Whether the file at the absolute `path` belongs to a document in `documentFolder`: a path
    // that meets no symbolic link below the document's folder may lie anywhere (a picture in a
    // sibling folder, written "../images/a.png"); one that goes through a link must resolve to
    // a file inside the document's folder tree. A path that does not resolve does not belong.
    static bool belongsTo(const std::string& path, const std::string& documentFolder);
};

} // namespace quillet
