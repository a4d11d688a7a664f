// The document commands of the context menus and the reader's menus: show in the file manager,
// open with another application, and copy paths, wiki links or the Markdown source. Thin: the
// texts come from ClipboardText, the applications from OpenWith; here they meet the clipboard
// and the desktop. None reports an error: an unreadable file or a refused launch has no effect.
// Main thread only.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "Support/OpenWith.hpp"

#include <vector>

namespace quillet {

class DocumentActions {
public:
    // Selects the files in the file manager in one request; without one, opens their folders.
    static void revealInFinder(const std::vector<DocumentRecord>& records);
    // The default application first, then the others that open the file's type.
    static std::vector<OpenWith::Application> applications(const DocumentRecord& record);
    static void open(const DocumentRecord& record, const OpenWith::Application& application);
    static void copyPaths(const std::vector<DocumentRecord>& records);
    static void copyLinks(const std::vector<DocumentRecord>& records, const LinkTargetIndex& links);
    // Leaves the clipboard as it was when the file cannot be read or decoded.
    static void copySource(const DocumentRecord& record);
};

} // namespace quillet
