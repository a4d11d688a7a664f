// The service's own reading connection on the index file: the two reads its operations need
// (one document by path, the groups of duplicated content). Opened read-only with
// "PRAGMA query_only = 1"; used only on the service's executor. Throws DatabaseError.
#pragma once

#include "LibraryCore/Service/LibraryService.hpp"

namespace quillet {

class LibraryService::Reader {
public:
    explicit Reader(const std::string& path);

    std::optional<DocumentRecord> document(const std::string& path);
    // Every set of two or more primary documents above 0 bytes sharing one content hash,
    // keeper first.
    std::vector<DuplicateGroup> duplicateGroups();

private:
    Database db_;
};

} // namespace quillet
