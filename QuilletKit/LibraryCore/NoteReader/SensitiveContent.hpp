// Whether a text looks as if it holds a credential: issuer-formatted API keys and tokens, a
// private-key block (PEM, OpenPGP, PuTTY), a JSON Web Token, a labelled secret ("password:
// ...", "数据库密码：..."), a URL that carries a password, an Authorization header, a password
// on a command line (curl -u, sshpass -p, mysql -p), a registry login's "auth", or a
// SECRET / TOKEN / PASSWORD / PASS / API_KEY assignment. One placeholder rule serves every
// labelled value: documentation's stand-ins ("your-api-key-here", "changeme", "xxxx",
// "<YOUR_API_KEY>", "${VAR}", the documented example keys) are no secrets. The test runs over whole indexed
// bodies (up to 1 MiB), so every pattern is written to stay linear in the length of the text, whatever the
// text; no step limit is used, because a search cut short would let a secret through. Where a pattern alone
// would also catch ordinary prose (URL slugs, "password: required", "${DB_PASSWORD}"), a check on the match
// decides, so the table stays one list of shapes and the judgement stays in code.
#pragma once

#include "Platform/Regex.hpp"

#include <string_view>
#include <vector>

namespace quillet {

struct SensitiveContent {
    struct Pattern {
        Regex regex;
        // Every match contains one of these texts (ASCII letter case ignored when `anyCase`);
        // when the text holds none, the search is skipped. Only a shortcut: it never changes
        // an answer, but most bodies then cost a few substring searches instead of twenty
        // regular-expression scans.
        std::vector<std::string_view> anyOf;
        bool anyCase = false;
        // Decides whether a match is a secret; absent means every match is one.
        bool (*accepts)(std::string_view text, const Regex::Match& match) = nullptr;
    };

    // The issuers' key forms first, then the labelled and generic shapes, in the order tried.
    static const std::vector<Pattern>& patterns();
    static bool containsSecrets(std::string_view text);
};

} // namespace quillet
