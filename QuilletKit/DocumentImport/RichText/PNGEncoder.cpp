/*
 * Turns encoded picture bytes into PNG by feeding them to a GdkPixbufLoader and saving the decoded
 * pixbuf to memory. checkSize runs during the load, on the loader's size-prepared signal, and
 * hands its verdict back through a LoaderState on png's stack. Empty input, a failed write or
 * close, or an oversized picture gives nullopt.
 */
#include "DocumentImport/RichText/PNGEncoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quillet {

namespace {

struct LoaderState {
    bool tooLarge = false;
};

// A picture that claims more pixels than the limit is cut to nothing before its pixels are
// allocated, so a forged header cannot ask for gigabytes.
void checkSize(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (static_cast<long long>(width) * height > PNGEncoder::maximumPixels) {
        static_cast<LoaderState*>(data)->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

} // namespace

std::optional<std::string> PNGEncoder::png(std::string_view imageBytes) {
    if (imageBytes.empty()) return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    LoaderState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(checkSize), &state);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(imageBytes.data()),
                                                 imageBytes.size(), &error);
    g_clear_error(&error);
    // A loader must be closed before its last unref, so this runs even after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    g_clear_error(&error);
    std::optional<std::string> out;
    GdkPixbuf* pixbuf = written && closed && !state.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr))
            out.emplace(buffer, size);
        g_clear_error(&error);
        g_free(buffer);
    }
    // The loader owns the pixbuf, so it is released only after the save.
    g_object_unref(loader);
    return out;
}

} // namespace quillet
