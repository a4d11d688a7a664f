#include "QuilletCLI/NoteReaderOpening.hpp"

#include "LibraryCore/LibraryLocation.hpp"

#include <filesystem>
#include <stdexcept>

namespace quillet {

std::unique_ptr<NoteReading> openLibraryNoteReader() {
    std::string database = LibraryLocation::defaultDatabasePath();
    std::error_code ignored;
    if (!std::filesystem::exists(database, ignored)) throw NoteReadError::noIndex();
    // TODO: open the note reader over the index here once the library's read queries exist.
    throw std::runtime_error("这个版本的命令行工具还不能读取索引");
}

} // namespace quillet
