#include "LibraryCore/Index/ShortTerms.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace quillet {
namespace {

// What LIKE '%term%' and instr(lower(…), lower(term)) find: the term in the text, ASCII letter
// case ignored.
bool holds(std::string_view text, std::string_view term) {
    return unicode::asciiLowercased(text).find(unicode::asciiLowercased(term)) != std::string::npos;
}

std::set<std::string> tokens(const std::string& text) {
    std::set<std::string> all;
    for (std::string_view token : split(text, ' ', EmptyPieces::dropped))
        all.insert(std::string(token));
    return all;
}

// For random columns and every term of one or two of the characters drawn from: a column holds
// the term exactly when the row holds the term's token, and the title holds it exactly when the
// row holds its title token. A missing token would lose a hit; the text must also come out the
// same for the same columns, or a later delete of the row would leave tokens behind.
TEST(ShortTermsTest, ARowHoldsATermsTokenExactlyWhenAColumnHoldsTheTerm) {
    const std::vector<std::string> alphabet = {"a", "B", "b", "z", "1", " ", ".", "_", "é", "中", "文", "\n"};
    std::vector<std::string> terms;
    for (const std::string& first : alphabet) {
        terms.push_back(first);
        for (const std::string& second : alphabet)
            terms.push_back(first + second);
    }
    std::mt19937 random(20261218);
    auto column = [&] {
        std::string text;
        for (std::size_t length = random() % 9; length > 0; --length)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    std::size_t found = 0;
    for (int row = 0; row < 400; ++row) {
        const std::string title = column(), path = column(), body = column(), tags = column();
        const std::string text = ShortTerms::text(title, path, body, tags);
        ASSERT_EQ(text, ShortTerms::text(title, path, body, tags));
        const std::set<std::string> held = tokens(text);
        for (const std::string& term : terms) {
            const std::string label =
                "term '" + term + "' in '" + title + "|" + path + "|" + body + "|" + tags + "'";
            if (const auto token = ShortTerms::token(term)) {
                const bool anywhere =
                    holds(title, term) || holds(path, term) || holds(body, term) || holds(tags, term);
                ASSERT_EQ(held.contains(*token), anywhere) << label;
                found += anywhere ? 1 : 0;
            }
            if (const auto token = ShortTerms::titleToken(term)) {
                ASSERT_EQ(held.contains(*token), holds(title, term)) << label;
            }
        }
    }
    EXPECT_GT(found, 1000u);
}

TEST(ShortTermsTest, TermsWithoutATokenAreLeftToTheScan) {
    struct Case {
        const char* term;
        std::optional<std::string> token;
        std::optional<std::string> titleToken;
    };
    for (const Case& c : std::vector<Case>{
             {"Io", "io", "ttio"},
             {"X", "x", "ttx"},
             {"中文", std::nullopt, "tt中文"},
             {"中", std::nullopt, std::nullopt},
             {"中a", std::nullopt, std::nullopt},
             {"é", std::nullopt, std::nullopt},
             {"c#", std::nullopt, std::nullopt},
             {"a_", std::nullopt, std::nullopt},
             {"abc", std::nullopt, std::nullopt},
             {"", std::nullopt, std::nullopt},
         }) {
        EXPECT_EQ(ShortTerms::token(c.term), c.token) << c.term;
        EXPECT_EQ(ShortTerms::titleToken(c.term), c.titleToken) << c.term;
    }
}

} // namespace
} // namespace quillet
