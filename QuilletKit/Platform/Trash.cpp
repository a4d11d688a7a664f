/*
 * Hands the path to GIO and turns its error into an exception.
 */
#include "Platform/Trash.hpp"

#include <gio/gio.h>
#include <memory>

namespace quillet::Trash {

void moveToTrash(const std::string& path) {
    // Released on both the normal return and the throw.
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                           &g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error)) return;
    // Copied first, because freeing the error frees its message.
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw TrashError(message);
}

} // namespace quillet::Trash
