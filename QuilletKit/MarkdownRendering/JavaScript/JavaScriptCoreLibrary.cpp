/*
 * Fills a table of JavaScriptCore entry points with dlopen and dlsym, and hands out either the
 * complete table or nothing. shared runs open on its first call and keeps the outcome, so a failed
 * load is remembered just as a successful one is. Callers can use each pointer without testing it,
 * since a table with a gap is never returned.
 */
#include "MarkdownRendering/JavaScript/JavaScriptCoreLibrary.hpp"

#include <dlfcn.h>
#include <optional>

namespace quillet {

namespace {

// Function is deduced from the table's field, so the cast takes the type declared in the
// JavaScriptCore header and the two cannot drift apart.
template <typename Function> bool bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

std::optional<JavaScriptCoreLibrary> open() {
    // RTLD_LOCAL: the engine's symbols stay out of the process's global namespace.
    void* handle = dlopen(QUILLET_JAVASCRIPTCORE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    JavaScriptCoreLibrary library{};
    // The chain stops at the first name that is not found and leaves the later fields null. A
    // function added to the table needs its line here too, or its pointer stays null while the
    // table still counts as complete.
    const bool complete = bind(handle, "JSGlobalContextCreate", library.globalContextCreate) &&
                          bind(handle, "JSGlobalContextRelease", library.globalContextRelease) &&
                          bind(handle, "JSContextGetGlobalObject", library.contextGetGlobalObject) &&
                          bind(handle, "JSEvaluateScript", library.evaluateScript) &&
                          bind(handle, "JSStringCreateWithCharacters", library.stringCreateWithCharacters) &&
                          bind(handle, "JSStringGetCharactersPtr", library.stringGetCharactersPtr) &&
                          bind(handle, "JSStringGetLength", library.stringGetLength) &&
                          bind(handle, "JSStringRelease", library.stringRelease) &&
                          bind(handle, "JSObjectMake", library.objectMake) &&
                          bind(handle, "JSObjectGetProperty", library.objectGetProperty) &&
                          bind(handle, "JSObjectSetProperty", library.objectSetProperty) &&
                          bind(handle, "JSObjectIsFunction", library.objectIsFunction) &&
                          bind(handle, "JSObjectCallAsFunction", library.objectCallAsFunction) &&
                          bind(handle, "JSValueIsObject", library.valueIsObject) &&
                          bind(handle, "JSValueIsString", library.valueIsString) &&
                          bind(handle, "JSValueMakeBoolean", library.valueMakeBoolean) &&
                          bind(handle, "JSValueMakeString", library.valueMakeString) &&
                          bind(handle, "JSValueProtect", library.valueProtect) &&
                          bind(handle, "JSValueUnprotect", library.valueUnprotect) &&
                          bind(handle, "JSValueToObject", library.valueToObject) &&
                          bind(handle, "JSValueToStringCopy", library.valueToStringCopy);
    // The handle stays open even when incomplete: closing a library that started threads or
    // registered handlers is not safe, and the process will not ask again.
    if (!complete) return std::nullopt;
    return library;
}

} // namespace

// Initialization of a local static is thread-safe, so threads that arrive together wait for a
// single open. The returned pointer leads into that static and stays valid until the process
// exits.
const JavaScriptCoreLibrary* JavaScriptCoreLibrary::shared() {
    static const std::optional<JavaScriptCoreLibrary> library = open();
    return library ? &*library : nullptr;
}

} // namespace quillet
