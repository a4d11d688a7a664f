// What a download is, decided from its first bytes, its MIME type and its address's extension
// in a fixed order (a "%PDF" body is a PDF whatever the server calls it; a ".md" address is
// Markdown even when served as HTML). Refused kinds carry the label the user sees.
#pragma once

#include "DocumentImport/Web/FetchedResource.hpp"

#include <map>
#include <string>
#include <string_view>

namespace quillet {

struct WebContentKind {
    enum class Case { html, markdown, text, document, unsupported };

    Case kind = Case::text;
    // The extension to convert a document under, or the label of a refused kind ("PDF", "图片",
    // "音视频", "这种类型"); empty for the other cases.
    std::string detail;

    static WebContentKind html() { return {Case::html, {}}; }
    static WebContentKind markdown() { return {Case::markdown, {}}; }
    static WebContentKind text() { return {Case::text, {}}; }
    static WebContentKind document(std::string extension) { return {Case::document, std::move(extension)}; }
    static WebContentKind unsupported(std::string label) { return {Case::unsupported, std::move(label)}; }

    static WebContentKind of(const FetchedResource& resource);
    // Office MIME types and the extension their files are converted under.
    static const std::map<std::string_view, std::string_view>& officeTypes();

    bool operator==(const WebContentKind&) const = default;
};

} // namespace quillet
