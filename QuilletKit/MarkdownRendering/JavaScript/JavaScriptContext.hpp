// A JavaScriptCore global context behind a small C++ surface: evaluate a script, find a
// global object, call one of its methods with strings, booleans and plain option objects,
// read string results. A context is used by one thread at a time (its engine's worker).
// Exceptions thrown by scripts are returned to this wrapper and dropped; nothing stays
// pending in the context afterwards. Internal to the rendering module.
#pragma once

#include "MarkdownRendering/JavaScript/JavaScriptCoreLibrary.hpp"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

class JavaScriptContext {
public:
    // None when the engine cannot make a context or is not installed.
    static std::unique_ptr<JavaScriptContext> create();
    ~JavaScriptContext();
    JavaScriptContext(const JavaScriptContext&) = delete;
    JavaScriptContext& operator=(const JavaScriptContext&) = delete;

    // False when the script threw.
    bool evaluate(std::string_view script);

    // The global of that name when it is an object; kept alive as long as the context.
    JSObjectRef globalObject(std::string_view name);

    // Values made for a call stay protected from collection until that call returns.
    JSValueRef string(std::string_view text);
    JSValueRef boolean(bool value);
    JSObjectRef object(std::initializer_list<std::pair<const char*, JSValueRef>> properties);

    // object[method](arguments...); none when the method is missing or threw.
    std::optional<JSValueRef> callMethod(JSObjectRef object, std::string_view method,
                                         const std::vector<JSValueRef>& arguments);

    bool isObject(JSValueRef value) const;
    // The value itself when it is a string (never a conversion of another type).
    std::optional<std::string> stringValue(JSValueRef value);
    // value[name] when value is an object and that property is a string.
    std::optional<std::string> stringProperty(JSValueRef value, std::string_view name);

private:
    JavaScriptContext(const JavaScriptCoreLibrary& js, JSGlobalContextRef context)
        : js_(js), context_(context) {}
    JSValueRef property(JSObjectRef object, std::string_view name);
    JSValueRef keep(JSValueRef value);

    const JavaScriptCoreLibrary& js_;
    JSGlobalContextRef context_;
    std::vector<JSValueRef> protected_; // globals handed out
    std::vector<JSValueRef> arguments_; // values made for the next call
};

} // namespace quillet
