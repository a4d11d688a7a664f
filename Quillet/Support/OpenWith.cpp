/*
 * Asks GIO which applications handle a file and starts one of them on it. Listing goes from the
 * path to a content type, then to the applications registered for that type, with the default
 * moved to the front. Opening looks the id up again among all installed applications, since the
 * listed values are plain copies that hold no GIO object.
 */
#include "Support/OpenWith.hpp"

#include <algorithm>
// GIO names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace quillet {
namespace {

// The file's MIME type as the desktop sees it: sniffed from its content when readable,
// otherwise guessed from its name alone.
QString contentType(const QString& path) {
    const QByteArray local = path.toLocal8Bit();
    GFile* file = g_file_new_for_path(local.constData());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    QString type;
    // Null when the query fails, for instance for a missing file; `type` then stays empty and the
    // guess below decides.
    if (info) {
        if (const char* found = g_file_info_get_content_type(info)) type = QString::fromUtf8(found);
        g_object_unref(info);
    }
    g_object_unref(file);
    if (!type.isEmpty()) return type;
    gchar* guessed = g_content_type_guess(local.constData(), nullptr, 0, nullptr);
    type = QString::fromUtf8(guessed);
    g_free(guessed);
    return type;
}

OpenWith::Application application(GAppInfo* info) {
    // GIO may return a null id, for an application without a desktop entry for example; it becomes
    // an empty string here.
    return {QString::fromUtf8(g_app_info_get_id(info) ? g_app_info_get_id(info) : ""),
            QString::fromUtf8(g_app_info_get_display_name(info))};
}

// Finds an installed application by id; the caller unrefs it.
GAppInfo* installed(const QString& id) {
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    for (GList* item = all; item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        if (!found && g_app_info_get_id(info) && id == QString::fromUtf8(g_app_info_get_id(info)))
            found = G_APP_INFO(g_object_ref(info));
    }
    // Freeing the list drops its reference to each entry, so the match took one of its own above
    // to outlive it.
    g_list_free_full(all, g_object_unref);
    return found;
}

} // namespace

std::vector<OpenWith::Application> OpenWith::applications(const QString& path) {
    const QByteArray type = contentType(path).toUtf8();
    std::vector<Application> all;
    GList* list = g_app_info_get_all_for_type(type.constData());
    for (GList* item = list; item; item = item->next)
        all.push_back(application(G_APP_INFO(item->data)));
    g_list_free_full(list, g_object_unref);
    std::optional<Application> preferred;
    if (GAppInfo* info = g_app_info_get_default_for_type(type.constData(), FALSE)) {
        preferred = application(info);
        g_object_unref(info);
    }
    return ordered(std::move(all), preferred);
}

std::vector<OpenWith::Application> OpenWith::ordered(std::vector<Application> all,
                                                     const std::optional<Application>& preferred) {
    if (!preferred) return all;
    // Equality compares ids only. With entries A, B, C and B preferred the result is B, A, C; a
    // preferred D that is not among them still goes first, giving D, A, B, C.
    std::erase(all, *preferred);
    all.insert(all.begin(), *preferred);
    return all;
}

bool OpenWith::open(const QString& path, const QString& applicationID) {
    GAppInfo* info = installed(applicationID);
    if (!info) return false;
    GFile* file = g_file_new_for_path(path.toLocal8Bit().constData());
    // A one-element list on the stack: it needs no freeing, and only the file and the application
    // are unreferenced after the launch.
    GList files{file, nullptr, nullptr};
    const bool launched = g_app_info_launch(info, &files, nullptr, nullptr);
    g_object_unref(file);
    g_object_unref(info);
    return launched;
}

} // namespace quillet
