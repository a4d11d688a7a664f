// One finished download of the web fetcher: where it ended after redirects, what the server
// said it is, and the body bytes (never more than the limit the fetch was given).
#pragma once

#include "DocumentImport/Web/Url.hpp"

#include <optional>
#include <string>

namespace quillet {

struct FetchedResource {
    Url url;                                     // final address after redirects
    std::optional<std::string> mimeType;         // without parameters, lower case
    std::optional<std::string> textEncodingName; // the declared charset, exactly as sent
    std::string data;

    bool operator==(const FetchedResource&) const = default;
};

} // namespace quillet
