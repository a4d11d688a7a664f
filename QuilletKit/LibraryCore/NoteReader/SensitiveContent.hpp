// Whether a text looks as if it holds a credential: issuer-formatted API keys and tokens, a
// private-key block, a JSON Web Token, or a labelled secret ("password: ..."). The test runs
// over whole indexed bodies (up to 1 MiB), so every pattern is written to stay linear in the
// length of the text, whatever the text; no step limit is used, because a search cut short
// would let a secret through.
#pragma once

#include "Platform/Regex.hpp"

#include <string_view>
#include <vector>

namespace quillet {

struct SensitiveContent {
    struct Pattern {
        Regex regex;
        // Text every match contains; when the text lacks it the search is skipped. Only a
        // shortcut: it never changes an answer.
        std::string_view requiredText;
    };

    // The nine patterns in the order they are tried.
    static const std::vector<Pattern>& patterns();
    static bool containsSecrets(std::string_view text);
};

} // namespace quillet
