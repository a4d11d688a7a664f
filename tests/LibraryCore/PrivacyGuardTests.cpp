#include "LibraryCore/CredentialShapes.hpp"
#include "LibraryCore/NoteReader/PathPatterns.hpp"
#include "LibraryCore/NoteReader/SensitiveContent.hpp"
#include "Support/ProcessorTime.hpp"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>

using namespace quillet;

namespace {

struct PathCase {
    const char* pattern;
    const char* path;
    bool excluded;
};

} // namespace

TEST(PathPatterns, PrefixesAndFolderNameSequences) {
    const PathCase cases[] = {
        {"~/Library", "/Users/a/Library/Notes/x.md", true},
        {"~/Library", "/Users/a/Library", false},            // the folder itself is no file inside it
        {"~/Library", "/Users/a/Library2/x.md", false},      // a sibling that only begins alike
        {"~/Library", "/users/a/library/Notes/x.md", false}, // prefixes keep letter case
        {"~/Library/", "/Users/a/Library/Notes/x.md", true}, // a trailing "/" names the same folder
        {"/Volumes/Secret//", "/Volumes/Secret/a.md", true},
        {"  /Volumes/Secret\t", "/Volumes/Secret/a.md", true},
        {".ssh", "/Users/a/.ssh/notes.md", true},
        {".ssh", "/Users/a/Work/.SSH/x.md", true}, // folder names compare lower-cased
        {".ssh", "/Users/a/.ssh.md", false},       // the file's own name never takes part
        {"Secret", "/data/SECRET/x.md", true},
        {".cursor/extensions", "/a/.cursor/extensions/b/x.md", true},
        {".cursor/extensions/", "/a/.cursor/extensions/b/x.md", true},
        {".cursor/extensions", "/a/.cursor/other/extensions/x.md", false}, // must be consecutive
        {"a/b/c/d", "/a/b/c.md", false},                                   // longer than the folders
        {"node_*", "/p/node_modules/x/y.md", true},
        {"*", "/a/x.md", true},
        {"*", "/x.md", false},
        {"private", "/Users/a/private/x.md", true},
        {"private", "/private/var/tmp/x.md", false}, // the system's /private is removed first
        {"privatefiles", "/privatefiles/x.md", true},
        {"工作?", "/home/a/工作区/x.md", true}, // "?" is one character, not one byte
        {"   ", "/home/a/x.md", false},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(PathPatterns({c.pattern}, "/Users/a").matches(c.path), c.excluded)
            << c.pattern << " / " << c.path;
}

TEST(PathPatterns, TheMirrorFolderIsAlwaysExcludedAndLast) {
    PathPatterns none({}, "/home/ann");
    std::string mirror = PathPatterns::appleNotesMirrorFolder("/home/ann");
    EXPECT_TRUE(none.matches(mirror + "/备忘录/a.md"));
    EXPECT_FALSE(none.matches("/home/ann/notes/a.md"));
    PathPatterns some({"~/Private", ".git"}, "/home/ann");
    EXPECT_EQ(some.prefixes(), (std::vector<std::string>{"/home/ann/Private", mirror}));
    EXPECT_EQ(some.names(), (std::vector<std::vector<std::string>>{{".git"}}));
}

TEST(PathPatterns, ShellWildcardsFollowTheUsualRules) {
    const std::string longName(200, 'x');
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.md", ".hidden.md", true}, // no special rule for a leading dot
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"?", "", false},
        {"?", "中", true},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[]]x", "]x", true},
        {"[[:digit:]]*", "9lives", true},
        {"[[:digit:]]*", "lives", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a\\", false},  // a trailing lone backslash never matches
        {"[abc", "[abc", true}, // an unclosed bracket is an ordinary character
        {"*x*x*x*x*x*y", longName.c_str(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellWildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(SensitiveContent, EachSecretFormAndItsNearMisses) {
    const std::string jwtHeader = "eyJhbGciOiJIUzI1NiJ9";
    const std::string jwtBody = "eyJzdWIiOiIxMjM0NTY3ODkwIn0";
    const std::string jwtSignature = "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
    struct Case {
        std::string text;
        bool secret;
    } cases[] = {
        {"", false},
        {"key: sk-" + std::string(10, 'a') + std::string(10, '7'), true},
        {"sk-" + std::string(10, 'a') + std::string(9, '7'), false},
        {"SK-" + std::string(30, 'a'), false}, // key forms keep their letter case
        {"AKIA" + std::string(16, 'Z'), true},
        {"akia" + std::string(16, 'Z'), false},
        {"ghp_" + std::string(30, 'x'), true},
        {"ghx_" + std::string(30, 'x'), false},
        {"github_pat_" + std::string(30, '_'), true},
        {"xoxb-1234567890", true},
        {"xoxq-1234567890", false},
        {"AIza" + std::string(35, '-'), true},
        {"AIza" + std::string(34, '-'), false},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE", true},
        {"-----BEGIN PRIVATE KEY-----", true},
        {"-----BEGIN PUBLIC KEY-----", false},
        {jwtHeader + "." + jwtBody + "." + jwtSignature, true},
        {"Bearer x" + jwtHeader + "." + jwtBody + "." + jwtSignature, true}, // inside a longer word
        {"eyJeyJ" + jwtHeader.substr(3) + "." + jwtBody + "." + jwtSignature, true},
        {jwtHeader + "." + jwtBody + ".short", false},
        {"password = hunter2hunter", true},
        {"PassWord: 'abcdefghijkl'", true}, // labels ignore letter case
        {"api-key=abcdefghijkl", true},
        {"ACCESS_TOKEN：abcdefghijkl", true},
        {"密码：abcdefghijkl", true},
        {"密钥 = abcdef+/=ghij", true},
        {"password: abcdefghijk", false},   // 11 characters
        {"password: abcdef ghijkl", false}, // a space ends the value
        {"the secret is out", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SensitiveContent::containsSecrets(c.text), c.secret) << c.text;
}

// Well-known credential shapes beyond the issuers' prefixes, and the prose that resembles
// them: slugs, placeholders, code that names a secret without holding one.
TEST(SensitiveContent, CredentialShapesAndTheProseThatResemblesThem) {
    struct Case {
        std::string text;
        bool secret;
    } cases[] = {
        // Cloud access key pairs.
        {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYq8Zr2Lm9Xv", true},
        {"SecretAccessKey: 'Zp8mQ2vX9tL4rN7wK1yB5cH3jF6gD0sA2eU8iO4p'", true},
        {"id ASIAY34FZKBOKMUTVV7A", true},
        {"LTAI5tQ8mZr2Vx9KpLw3", true},
        {"DefaultEndpointsProtocol=https;AccountKey=" + std::string(86, 'Q') + "==", true},
        // Payment and chat services, developer platforms.
        {"STRIPE_KEY=sk_live_4eC39HqLyjWDarjtT1zdp7dc", true},
        {"rk_test_51HxYzAbCdEfGhIjKlMnOpQrSt", true},
        {"bot 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1", true},
        {"https://hooks.slack.com/services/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", true},
        {"glpat-xK9mQ2vX9tL4rN7wK1yB", true},
        {"npm_" + std::string(18, 'a') + std::string(18, 'B'), true},
        // A key prefix in the middle of a word or a path is no key.
        {"xsk_live_4eC39HqLyjWDarjtT1zdp7dc", false},
        {"/AKIA" + std::string(16, 'Z'), false},
        // URLs that carry a password.
        {"DATABASE_URL=postgres://admin:S3cr3tPass@db.internal:5432/app", true},
        {"redis://:hunter2hunter@cache:6379", true},
        {"postgres://user:password@localhost/db", false}, // the documented stand-in
        {"amqp://guest:guest@localhost:5672", false},     // the user's own name again
        {"mysql://root:pass@127.0.0.1", false},           // too short to be chosen
        {"https://user:${DB_PASSWORD}@host", false},
        {"https://user:he%2F%2Fo@pypi.example.org", false}, // the example account of a manual
        {"https://example.com:8080/path@2x.png", false},
        // Generic assignments.
        {"export GITHUB_TOKEN=ghx0_Ab12Cd34Ef56", true},
        {"DB_PASSWORD=\"Tr0ub4dor&3\"", true},
        {"\"password\": \"P@ssw0rd!\"", true},
        {"const clientSecret = 'q8Zr2Lm9Xv4';", true},
        {"SESSION_TOKEN: required", false},
        {"DB_PASSWORD=${DB_PASSWORD}", false},
        {"GITHUB_TOKEN: ${{ secrets.GITHUB_TOKEN }}", false},
        {"const password = process.env.DB_PASSWORD;", false},
        {"token = getToken(user)", false},
        {"API_TOKEN=your-api-token-here", false},
        {"PASSWORD=********", false},
        {"MAX_PASSWORD_LENGTH = 128", false},
        // Chat-service keys against slugs and hyphen-joined words.
        {"sk-proj-Ab12Cd34Ef56Gh78Ij90Kl12Mn34", true},
        {"OPENAI_API_KEY=sk-" + std::string(16, 'a') + "1A2b3C4d5E6f7G8h", true},
        {"sk-ant-api03-xYz0AbCdEfGh1IjKlMn2OpQr", true},
        {"https://example.com/elon-musk-starship-will-last-20-30-years", false},
        {"see /docs/ask-questions-the-smart-way-please", false},
        {"desk-organizer-with-drawers-and-shelves", false},
        {"flask-sqlalchemy-extension-documentation", false},
        {"sk-learn-tutorial-for-beginners-2024", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SensitiveContent::containsSecrets(c.text), c.secret) << c.text;
}

// Every common credential shape is withheld; placeholders, hashes, public keys and prose about
// passwords are served.
TEST(SensitiveContent, CommonCredentialShapesAndTheirLookAlikes) {
    for (const quillet::testing::CredentialShape& shape : quillet::testing::credentialShapes()) {
        EXPECT_TRUE(SensitiveContent::containsSecrets(shape.text)) << shape.name;
        EXPECT_TRUE(SensitiveContent::containsSecrets("# 笔记\n\n前文\n" + shape.text + "后文\n"))
            << shape.name;
    }
    for (const std::string& text : quillet::testing::credentialLookAlikes())
        EXPECT_FALSE(SensitiveContent::containsSecrets(text)) << text;
    // The placeholder rule holds for every labelled form, and a real value beside a
    // placeholder is still found.
    EXPECT_TRUE(
        SensitiveContent::containsSecrets("API_KEY=your-api-key-here\nAPI_KEY=q7Lm2Xv9Rt4Bn8Kp3Wz6Yc1\n"));
    EXPECT_TRUE(SensitiveContent::containsSecrets("aws_access_key_id = AKIAY34FZKBOKMUTVV7A\n"));
}

// A whole indexed body is up to 1 MiB; texts built to make a backtracking engine rescan must
// still be answered at once.
TEST(SensitiveContent, AdversarialMebibyteTextsStayFast) {
    const std::size_t size = 1 << 20;
    auto repeated = [&](const std::string& unit, const std::string& head = "") {
        std::string text = head;
        while (text.size() < size)
            text += unit;
        return text;
    };
    const std::string texts[] = {
        repeated("eyJ"),      // every "eyJ" starts a token candidate running to the end
        repeated("eyJ", "x"), // the same run, not starting at a boundary
        repeated("eyJaaaaaaaaaaaa.eyJaaaaaaaaaaaa!"),
        repeated("A ", "-----BEGIN "), // a key-type run that never reaches the key words
        repeated(" ", "password"),     // white space that never reaches a separator
        repeated("password= "),        // a label at every tenth character
        repeated("a"),
        repeated("_TOKEN"),                         // a label at every sixth character, never assigned
        repeated("PASSWORD=aaaaaaa "),              // assignments whose values are all trivial
        repeated("://a:b"),                         // URL authorities that never reach an "@"
        repeated("sk-aaaa-"),                       // one long slug after a key prefix
        repeated("M" + std::string(24, 'a') + "."), // dotted runs that never form a bot token
    };
    for (const std::string& text : texts) {
        const double start = quillet::testing::processorSeconds();
        EXPECT_FALSE(SensitiveContent::containsSecrets(text)) << text.substr(0, 40);
        const double seconds = quillet::testing::processorSeconds() - start;
        EXPECT_LT(seconds, 1.5) << text.substr(0, 40);
    }
}
