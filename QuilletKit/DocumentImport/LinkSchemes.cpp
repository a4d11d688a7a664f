/*
 * Judges an address by its scheme alone: both public checks get the scheme from one helper and
 * compare it with a fixed list.
 */
#include "DocumentImport/LinkSchemes.hpp"

#include "DocumentImport/Web/Url.hpp"

namespace quillet::LinkSchemes {

namespace {

// An address that does not parse and one without a scheme both give an empty string, which both
// checks turn down.
std::string schemeOf(std::string_view address) {
    const std::optional<Url> url = Url::parse(address);
    return url && url->scheme ? url->schemeName() : std::string();
}

} // namespace

std::optional<std::string> keptLink(std::string_view target) {
    const std::string scheme = schemeOf(target);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
    return std::string(target);
}

bool isWebPicture(std::string_view address) {
    const std::string scheme = schemeOf(address);
    return scheme == "http" || scheme == "https";
}

} // namespace quillet::LinkSchemes
