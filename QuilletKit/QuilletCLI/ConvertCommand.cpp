// "quillet convert": one file (through the document converter) or one web page (through the
// clipper, without a renderer) to Markdown on standard output. Nothing reaches standard output
// unless the whole conversion and every picture write succeeded. Pictures are written only
// into the folder the user names, each create-exclusive, so a second run never overwrites one;
// the names come from the converted document and must each be one plain file-name component.
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/Web/WebClipper.hpp"
#include "DocumentImport/Web/WebLink.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "Platform/Unicode.hpp"
#include "QuilletCLI/QuilletCLI.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace quillet::QuilletCLI {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// A leading "~" or "~user" expanded to that home folder; other paths unchanged.
std::filesystem::path expandedPath(const std::string& text) {
    if (!text.starts_with('~')) return text;
    const std::size_t slash = std::min(text.find('/'), text.size());
    const std::string user = text.substr(1, slash - 1);
    std::string home;
    if (user.empty()) {
        home = homeFolder();
    } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    } else {
        return text;
    }
    return home + text.substr(slash);
}

// The name without its extension: the part after the last dot when the dot is not the first
// character and the part is a plain extension (not empty, no white space).
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    for (std::size_t index = 0; index < extension.size();)
        if (unicode::isWhitespace(unicode::nextCodePoint(extension, index))) return name;
    return name.substr(0, dot);
}

// The start of the sentence for a file the converter could not read; the system's own text
// is not in the user's language.
std::string readFailure(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return "找不到文件：";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "没有权限读取文件：";
    if (code == std::errc::is_a_directory) return "这是文件夹，不是文件：";
    return "读不了文件：";
}

struct Converted {
    ImportedDocument document;
    std::string baseName;
};

Converted convertSource(const std::string& source, const Environment& environment) {
    if (const std::optional<Url> link = WebLink::web(source)) {
        const WebFetcher fetcher(WebFetcher::makeSession(environment.webSession));
        WebClip clip = WebClipper::clip(*link, fetcher, {}, std::chrono::system_clock::now());
        return {std::move(clip.document), DocumentWriter::sanitizedFileName(clip.title)};
    }
    const std::filesystem::path file = std::filesystem::absolute(expandedPath(source));
    std::error_code error;
    if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found)
        throw std::runtime_error("找不到文件：" + source);
    try {
        return {DocumentConverter::convert(file), file.filename().string()};
    } catch (const std::filesystem::filesystem_error& failure) {
        throw std::runtime_error(readFailure(failure.code()) + source);
    }
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

void writeAssets(const ImportedDocument& document, const std::string& folderText) {
    const std::filesystem::path folder = expandedPath(folderText.empty() ? "." : folderText);
    std::filesystem::create_directories(folder);
    for (const ImportAsset& asset : document.assets) {
        if (!isPlainFileName(asset.name))
            throw std::system_error(EINVAL, std::generic_category(), (folder / asset.name).string());
        DocumentWriter::writeNew(folder / asset.name, asset.data);
    }
}

void convertInProcess(const std::vector<std::string>& arguments, const Environment& environment) {
    convert(Options(arguments), environment);
}

void convert(const Options& options, const Environment& environment) {
    const std::string source = options.text("文件或网址");
    Converted converted = convertSource(source, environment);
    const ImportedDocument& document = converted.document;

    const auto assets = options.values.find("--assets");
    std::string reference;
    if (assets != options.values.end()) {
        if (!document.assets.empty()) writeAssets(document, assets->second);
        reference = assets->second;
    } else {
        reference = withoutExtension(converted.baseName) + ".assets";
    }

    environment.writeOutput(MarkdownWriter::markdown(document, reference));
    for (const std::string& warning : document.warnings)
        environment.writeError("提醒：" + warning + "\n");
    if (assets == options.values.end() && !document.assets.empty())
        environment.writeError("提醒：有 " + std::to_string(document.assets.size()) +
                               " 张图片没有保存，用 --assets 目录 保存\n");
}

} // namespace quillet::QuilletCLI
