#include "MarkdownRendering/JavaScript/JavaScriptContext.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

// Owned JSStringRef. Text crosses as UTF-16, so embedded NUL characters and every scalar
// survive the trip.
class ScriptString {
public:
    explicit ScriptString(std::string_view text) {
        std::u16string units = unicode::toUTF16(text);
        string_ = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    }
    ~ScriptString() { JSStringRelease(string_); }
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    JSStringRef get() const { return string_; }

private:
    JSStringRef string_;
};

std::string toUTF8(JSStringRef string) {
    const JSChar* characters = JSStringGetCharactersPtr(string);
    std::size_t length = JSStringGetLength(string);
    return unicode::toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(characters), length));
}

} // namespace

std::unique_ptr<JavaScriptContext> JavaScriptContext::create() {
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    if (context == nullptr) return nullptr;
    return std::unique_ptr<JavaScriptContext>(new JavaScriptContext(context));
}

JavaScriptContext::~JavaScriptContext() {
    for (JSValueRef value : arguments_)
        JSValueUnprotect(context_, value);
    for (JSValueRef value : protected_)
        JSValueUnprotect(context_, value);
    JSGlobalContextRelease(context_);
}

bool JavaScriptContext::evaluate(std::string_view script) {
    ScriptString source(script);
    JSValueRef exception = nullptr;
    JSEvaluateScript(context_, source.get(), nullptr, nullptr, 1, &exception);
    return exception == nullptr;
}

JSValueRef JavaScriptContext::property(JSObjectRef object, std::string_view name) {
    ScriptString key(name);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(context_, object, key.get(), &exception);
    return exception ? nullptr : value;
}

JSObjectRef JavaScriptContext::globalObject(std::string_view name) {
    JSValueRef value = property(JSContextGetGlobalObject(context_), name);
    if (value == nullptr || !JSValueIsObject(context_, value)) return nullptr;
    JSValueProtect(context_, value);
    protected_.push_back(value);
    return JSValueToObject(context_, value, nullptr);
}

JSValueRef JavaScriptContext::keep(JSValueRef value) {
    JSValueProtect(context_, value);
    arguments_.push_back(value);
    return value;
}

JSValueRef JavaScriptContext::string(std::string_view text) {
    ScriptString value(text);
    return keep(JSValueMakeString(context_, value.get()));
}

JSValueRef JavaScriptContext::boolean(bool value) {
    return keep(JSValueMakeBoolean(context_, value));
}

JSObjectRef JavaScriptContext::object(std::initializer_list<std::pair<const char*, JSValueRef>> properties) {
    JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
    keep(object);
    for (const auto& [name, value] : properties) {
        ScriptString key(name);
        JSObjectSetProperty(context_, object, key.get(), value, kJSPropertyAttributeNone, nullptr);
    }
    return object;
}

std::optional<JSValueRef> JavaScriptContext::callMethod(JSObjectRef object, std::string_view method,
                                                        const std::vector<JSValueRef>& arguments) {
    struct Release {
        JavaScriptContext* context;
        ~Release() {
            for (JSValueRef value : context->arguments_)
                JSValueUnprotect(context->context_, value);
            context->arguments_.clear();
        }
    } release{this};
    JSValueRef function = property(object, method);
    if (function == nullptr || !JSValueIsObject(context_, function)) return std::nullopt;
    JSObjectRef callable = JSValueToObject(context_, function, nullptr);
    if (callable == nullptr || !JSObjectIsFunction(context_, callable)) return std::nullopt;
    JSValueRef exception = nullptr;
    JSValueRef result =
        JSObjectCallAsFunction(context_, callable, object, arguments.size(), arguments.data(), &exception);
    if (exception != nullptr || result == nullptr) return std::nullopt;
    return result;
}

bool JavaScriptContext::isObject(JSValueRef value) const {
    return value != nullptr && JSValueIsObject(context_, value);
}

std::optional<std::string> JavaScriptContext::stringValue(JSValueRef value) {
    if (value == nullptr || !JSValueIsString(context_, value)) return std::nullopt;
    JSStringRef string = JSValueToStringCopy(context_, value, nullptr);
    if (string == nullptr) return std::nullopt;
    std::string text = toUTF8(string);
    JSStringRelease(string);
    return text;
}

std::optional<std::string> JavaScriptContext::stringProperty(JSValueRef value, std::string_view name) {
    if (!isObject(value)) return std::nullopt;
    JSObjectRef object = JSValueToObject(context_, value, nullptr);
    if (object == nullptr) return std::nullopt;
    return stringValue(property(object, name));
}

} // namespace quillet
