// How the tool opens its reader on the library: the application's index file in the user's
// data folder, and the user's home folder for display paths and excluded folders.
#pragma once

#include "LibraryCore/NoteReader/NoteReading.hpp"

#include <memory>

namespace quillet {

std::unique_ptr<NoteReading> openLibraryNoteReader();

} // namespace quillet
