/*
 * Maps each error code to its sentence for the user and builds the whole description at
 * construction, so that reading it later needs no work and what() can return a pointer into the
 * stored string.
 */
#include "DocumentImport/ImportError.hpp"

namespace quillet {

namespace {

// The empty result for unsupportedLink is not shown, because the constructor composes that
// sentence from the label.
const char* sentence(ImportError::Code code) {
    switch (code) {
    case ImportError::Code::unsupportedLink:
        return "";
    case ImportError::Code::unsupported:
        return "不支持这种格式";
    case ImportError::Code::unreadable:
        return "文件已损坏或读不出来";
    case ImportError::Code::encrypted:
        return "文件有密码";
    case ImportError::Code::tooLarge:
        return "文件太大";
    case ImportError::Code::empty:
        return "里面没有文字";
    case ImportError::Code::offline:
        return "没有网络";
    case ImportError::Code::unreachable:
        return "打不开";
    case ImportError::Code::notFound:
        return "页面不存在";
    case ImportError::Code::needsLogin:
        return "需要登录才能看";
    case ImportError::Code::blocked:
        return "网站拒绝了直接读取";
    case ImportError::Code::noArticle:
        return "没读到正文";
    case ImportError::Code::cancelled:
        return "已停止";
    }
    return "";
}

} // namespace

ImportError::ImportError(Code code) : ImportError(code, {}) {}

ImportError::ImportError(Code code, std::string label) : code_(code), label_(std::move(label)) {
    // Reads label_ and not the parameter, which has been moved from by now. A label "X" gives
    // "是X，暂不支持".
    description_ = code_ == Code::unsupportedLink ? "是" + label_ + "，暂不支持" : sentence(code_);
}

ImportError ImportError::unsupportedLink(std::string label) {
    return ImportError(Code::unsupportedLink, std::move(label));
}

} // namespace quillet
