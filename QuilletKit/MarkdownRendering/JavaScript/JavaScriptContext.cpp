/*
 * Drives one JavaScriptCore global context through a table of function pointers, and keeps the
 * values it hands out alive for as long as they are needed. Values built by string, boolean and
 * object are protected and listed in arguments_; callMethod unprotects and empties that list as it
 * returns, so the arguments of each call must be built anew. Objects found by globalObject go into
 * protected_ instead and stay until the destructor. Script exceptions and values of the wrong type
 * come back as false, null or none.
 */
#include "MarkdownRendering/JavaScript/JavaScriptContext.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

// Owned JSStringRef. Text crosses as UTF-16, so embedded NUL characters and every scalar
// survive the trip.
class ScriptString {
public:
    // JSStringCreateWithCharacters copies the units, so the local buffer may end with the
    // constructor while string_ lives on.
    ScriptString(const JavaScriptCoreLibrary& js, std::string_view text) : js_(js) {
        std::u16string units = unicode::toUTF16(text);
        string_ = js_.stringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    }
    ~ScriptString() { js_.stringRelease(string_); }
    // A copy would release the same string twice.
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    JSStringRef get() const { return string_; }

private:
    const JavaScriptCoreLibrary& js_;
    JSStringRef string_;
};

// The pointer belongs to the JSStringRef, so the text is copied out before the caller releases the
// string.
std::string toUTF8(const JavaScriptCoreLibrary& js, JSStringRef string) {
    const JSChar* characters = js.stringGetCharactersPtr(string);
    std::size_t length = js.stringGetLength(string);
    return unicode::toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(characters), length));
}

} // namespace

std::unique_ptr<JavaScriptContext> JavaScriptContext::create() {
    const JavaScriptCoreLibrary* js = JavaScriptCoreLibrary::shared();
    if (js == nullptr) return nullptr;
    JSGlobalContextRef context = js->globalContextCreate(nullptr);
    if (context == nullptr) return nullptr;
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<JavaScriptContext>(new JavaScriptContext(*js, context));
}

// Unprotecting needs a live context, so both lists are worked through before the release.
// arguments_ is non-empty here when values were made but no callMethod followed.
JavaScriptContext::~JavaScriptContext() {
    for (JSValueRef value : arguments_)
        js_.valueUnprotect(context_, value);
    for (JSValueRef value : protected_)
        js_.valueUnprotect(context_, value);
    js_.globalContextRelease(context_);
}

bool JavaScriptContext::evaluate(std::string_view script) {
    ScriptString source(js_, script);
    JSValueRef exception = nullptr;
    // A null this-object means the global object, so top-level declarations of the script become
    // globals; 1 is the line number its first line is reported under.
    js_.evaluateScript(context_, source.get(), nullptr, nullptr, 1, &exception);
    return exception == nullptr;
}

// A property that does not exist comes back as the undefined value, not as null; null here means
// that the lookup threw. Callers therefore test the type as well.
JSValueRef JavaScriptContext::property(JSObjectRef object, std::string_view name) {
    ScriptString key(js_, name);
    JSValueRef exception = nullptr;
    JSValueRef value = js_.objectGetProperty(context_, object, key.get(), &exception);
    return exception ? nullptr : value;
}

JSObjectRef JavaScriptContext::globalObject(std::string_view name) {
    JSValueRef value = property(js_.contextGetGlobalObject(context_), name);
    if (value == nullptr || !js_.valueIsObject(context_, value)) return nullptr;
    // Protection is counted: asking for the same global twice adds two entries, and the destructor
    // undoes both.
    js_.valueProtect(context_, value);
    protected_.push_back(value);
    return js_.valueToObject(context_, value, nullptr);
}

JSValueRef JavaScriptContext::keep(JSValueRef value) {
    js_.valueProtect(context_, value);
    arguments_.push_back(value);
    return value;
}

JSValueRef JavaScriptContext::string(std::string_view text) {
    ScriptString value(js_, text);
    return keep(js_.valueMakeString(context_, value.get()));
}

JSValueRef JavaScriptContext::boolean(bool value) {
    return keep(js_.valueMakeBoolean(context_, value));
}

JSObjectRef JavaScriptContext::object(std::initializer_list<std::pair<const char*, JSValueRef>> properties) {
    JSObjectRef object = js_.objectMake(context_, nullptr, nullptr);
    // Protected before the first property is set, because making keys and setting properties can
    // allocate and so start a collection.
    keep(object);
    for (const auto& [name, value] : properties) {
        ScriptString key(js_, name);
        js_.objectSetProperty(context_, object, key.get(), value, kJSPropertyAttributeNone, nullptr);
    }
    return object;
}

std::optional<JSValueRef> JavaScriptContext::callMethod(JSObjectRef object, std::string_view method,
                                                        const std::vector<JSValueRef>& arguments) {
    // Declared first so that its destructor runs on every path out, including the early returns
    // for a missing method; the arguments stay protected throughout the call.
    struct Release {
        JavaScriptContext* context;
        ~Release() {
            for (JSValueRef value : context->arguments_)
                context->js_.valueUnprotect(context->context_, value);
            context->arguments_.clear();
        }
    } release{this};
    JSValueRef function = property(object, method);
    if (function == nullptr || !js_.valueIsObject(context_, function)) return std::nullopt;
    JSObjectRef callable = js_.valueToObject(context_, function, nullptr);
    if (callable == nullptr || !js_.objectIsFunction(context_, callable)) return std::nullopt;
    JSValueRef exception = nullptr;
    JSValueRef result =
        js_.objectCallAsFunction(context_, callable, object, arguments.size(), arguments.data(), &exception);
    if (exception != nullptr || result == nullptr) return std::nullopt;
    return result;
}

bool JavaScriptContext::isObject(JSValueRef value) const {
    return value != nullptr && js_.valueIsObject(context_, value);
}

std::optional<std::string> JavaScriptContext::stringValue(JSValueRef value) {
    // The type check comes first because JSValueToStringCopy converts: the number 42 would
    // otherwise be returned as "42".
    if (value == nullptr || !js_.valueIsString(context_, value)) return std::nullopt;
    JSStringRef string = js_.valueToStringCopy(context_, value, nullptr);
    if (string == nullptr) return std::nullopt;
    std::string text = toUTF8(js_, string);
    // The copy is owned here, unlike the value it was made from.
    js_.stringRelease(string);
    return text;
}

std::optional<std::string> JavaScriptContext::stringProperty(JSValueRef value, std::string_view name) {
    if (!isObject(value)) return std::nullopt;
    JSObjectRef object = js_.valueToObject(context_, value, nullptr);
    if (object == nullptr) return std::nullopt;
    return stringValue(property(object, name));
}

} // namespace quillet
