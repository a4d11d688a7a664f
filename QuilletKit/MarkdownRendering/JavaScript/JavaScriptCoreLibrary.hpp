// The JavaScriptCore functions the rendering module calls, opened from the shared library on
// first use rather than linked: only pages with highlighted code or math need the engine,
// and loading it with everything it pulls in (GIO, systemd, compression libraries) costs a
// program that renders a note once more than the render itself. Loaded at most once per
// process and never unloaded; thread-safe. Internal to the rendering module.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace quillet {

struct JavaScriptCoreLibrary {
    // None when the library or one of its functions cannot be found; callers then treat the
    // engine as unavailable.
    static const JavaScriptCoreLibrary* shared();

    decltype(&::JSGlobalContextCreate) globalContextCreate;
    decltype(&::JSGlobalContextRelease) globalContextRelease;
    decltype(&::JSContextGetGlobalObject) contextGetGlobalObject;
    decltype(&::JSEvaluateScript) evaluateScript;
    decltype(&::JSStringCreateWithCharacters) stringCreateWithCharacters;
    decltype(&::JSStringGetCharactersPtr) stringGetCharactersPtr;
    decltype(&::JSStringGetLength) stringGetLength;
    decltype(&::JSStringRelease) stringRelease;
    decltype(&::JSObjectMake) objectMake;
    decltype(&::JSObjectGetProperty) objectGetProperty;
    decltype(&::JSObjectSetProperty) objectSetProperty;
    decltype(&::JSObjectIsFunction) objectIsFunction;
    decltype(&::JSObjectCallAsFunction) objectCallAsFunction;
    decltype(&::JSValueIsObject) valueIsObject;
    decltype(&::JSValueIsString) valueIsString;
    decltype(&::JSValueMakeBoolean) valueMakeBoolean;
    decltype(&::JSValueMakeString) valueMakeString;
    decltype(&::JSValueProtect) valueProtect;
    decltype(&::JSValueUnprotect) valueUnprotect;
    decltype(&::JSValueToObject) valueToObject;
    decltype(&::JSValueToStringCopy) valueToStringCopy;
};

} // namespace quillet
