/*
 * Builds a NoteReader on the default database path and the home folder, and gives its ownership to
 * the caller.
 */
#include "QuilletCLI/NoteReaderOpening.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/NoteReader/NoteReader.hpp"

namespace quillet {

std::unique_ptr<NoteReading> openLibraryNoteReader() {
    return std::make_unique<NoteReader>(LibraryLocation::defaultDatabasePath(),
                                        LibraryLocation::homeFolder());
}

} // namespace quillet
