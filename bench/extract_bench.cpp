// Article quality of main-content extraction on saved pages, beside a reader-view extractor.
//
//   build/bench/extract_bench DIR...
//
// Each DIR holds source.html, expected.html (the article a reader view should extract) and
// expected-metadata.json (its title and byline). Ours is measured twice. "ours": the page is
// parsed, its metadata read and its article extracted (the whole body when the extraction finds
// nothing), compared as HTML text. "clipper": the page read as the clipper reads it without a
// site rule (WebClipper::readPage, which also tries the page's "main" or "article" element when
// the extracted article counts too few characters), compared as the text of the imported
// document (where a formula is its TeX, so formula pages score lower there). The peer
// (bench/readability-peer, pinned by its lock file and set up by scripts/setup.sh) runs on the same pages in
// the same run. Both articles and the expected one are reduced to word tokens by the same code (letters and
// digits; every CJK character is a word of its own; lower case), and compared as sets of 4-token shingles:
// precision, recall and F1 per page, then their means over the pages. Title and byline agree
// when they equal the expected ones after white space is collapsed (an absent expected byline
// agrees with an absent or empty one).
#include "ChildRun.hpp"
#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/Web/ContentExtractor.hpp"
#include "DocumentImport/Web/PageMetadata.hpp"
#include "DocumentImport/Web/WebClipper.hpp"
#include "Platform/Unicode.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

const Url pageAddress = *Url::parse("http://fakehost/test/page.html");

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text of a tree with a space at every element boundary, scripts and styles left out.
std::string spacedText(const HTMLNode& top) {
    std::string out;
    std::vector<const HTMLNode*> pending{&top};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (!node) {
            out += ' ';
            continue;
        }
        if (node->isText()) {
            out += node->text();
            continue;
        }
        if (node->name() == "script" || node->name() == "style" || node->name() == "noscript") continue;
        out += ' ';
        pending.push_back(nullptr);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return out;
}

std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) words.push_back(unicode::lowercased(word));
        word.clear();
    };
    for (std::size_t index = 0; index < text.size();) {
        const char32_t scalar = unicode::nextCodePoint(text, index);
        if (unicode::isCJK(scalar)) {
            flush();
            words.push_back(unicode::fromCodePoint(scalar));
        } else if (unicode::isLetter(scalar) || unicode::isNumber(scalar)) {
            unicode::appendCodePoint(word, scalar);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

std::set<std::string> shingles(const std::vector<std::string>& words) {
    std::set<std::string> out;
    if (words.empty()) return out;
    const std::size_t width = std::min<std::size_t>(4, words.size());
    for (std::size_t start = 0; start + width <= words.size(); ++start) {
        std::string shingle;
        for (std::size_t k = 0; k < width; ++k)
            shingle += words[start + k] + '\x1f';
        out.insert(std::move(shingle));
    }
    return out;
}

struct Quality {
    double precision = 0, recall = 0, f1 = 0;
};

Quality compare(const std::string& got, const std::set<std::string>& expected) {
    const std::set<std::string> mine = shingles(tokens(got));
    std::size_t common = 0;
    for (const std::string& shingle : mine)
        common += expected.contains(shingle);
    Quality quality;
    if (mine.empty() && expected.empty()) return {1, 1, 1};
    if (!mine.empty()) quality.precision = static_cast<double>(common) / static_cast<double>(mine.size());
    if (!expected.empty())
        quality.recall = static_cast<double>(common) / static_cast<double>(expected.size());
    if (quality.precision + quality.recall > 0)
        quality.f1 = 2 * quality.precision * quality.recall / (quality.precision + quality.recall);
    return quality;
}

std::string collapsed(std::string_view text) {
    std::string out;
    for (const std::string_view piece : unicode::graphemes(text)) {
        std::size_t index = 0;
        if (unicode::isWhitespace(unicode::nextCodePoint(piece, index))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += piece;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool agrees(const nlohmann::json& expected, const std::optional<std::string>& got) {
    const bool expectedEmpty = !expected.is_string() || collapsed(expected.get<std::string>()).empty();
    const bool gotEmpty = !got || collapsed(*got).empty();
    if (expectedEmpty || gotEmpty) return expectedEmpty && gotEmpty;
    return collapsed(expected.get<std::string>()) == collapsed(*got);
}

struct Totals {
    Quality sum;
    int titles = 0, bylines = 0, pages = 0;
    std::vector<double> milliseconds;

    void add(const Quality& quality, bool title, bool byline, double ms) {
        sum.precision += quality.precision;
        sum.recall += quality.recall;
        sum.f1 += quality.f1;
        titles += title;
        bylines += byline;
        ++pages;
        milliseconds.push_back(ms);
    }
    void print(const char* who) const {
        const double n = std::max(1, pages);
        std::printf("%-10s pages %3d  precision %.3f  recall %.3f  F1 %.3f  title %5.1f%%  byline %5.1f%%  "
                    "median %.2f ms/page\n",
                    who, pages, sum.precision / n, sum.recall / n, sum.f1 / n, 100.0 * titles / n,
                    100.0 * bylines / n, bench::median(milliseconds));
    }
};

struct Expected {
    std::set<std::string> shingles;
    nlohmann::json metadata;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: extract_bench DIR...\n");
        return 2;
    }
    std::vector<fs::path> dirs;
    std::map<std::string, Expected> expected;
    for (int i = 1; i < argc; ++i) {
        const fs::path dir = fs::absolute(argv[i]);
        if (!fs::exists(dir / "source.html") || !fs::exists(dir / "expected.html")) continue;
        dirs.push_back(dir);
        const HTMLNodePtr article = HTMLParser::parse(readFile(dir / "expected.html"));
        Expected& entry = expected[dir.string()];
        entry.shingles = shingles(tokens(spacedText(*article)));
        entry.metadata = nlohmann::json::parse(readFile(dir / "expected-metadata.json"), nullptr, false);
        if (entry.metadata.is_discarded()) entry.metadata = nlohmann::json::object();
    }

    Totals ours, clipper;
    const bool verbose = std::getenv("EXTRACT_BENCH_VERBOSE") != nullptr;
    for (const fs::path& dir : dirs) {
        const std::string html = readFile(dir / "source.html");
        const auto started = std::chrono::steady_clock::now();
        const HTMLNodePtr root = HTMLParser::parse(html);
        const PageMetadata metadata = PageMetadata::read(*root, pageAddress, nullptr);
        HTMLNodePtr body = root->first("body");
        if (!body) body = root;
        HTMLNodePtr article = ContentExtractor::extract(body);
        if (!article) article = body;
        const std::string text = spacedText(*article);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const Expected& want = expected[dir.string()];
        const Quality quality = compare(text, want.shingles);
        const bool title = agrees(want.metadata.value("title", nlohmann::json()), metadata.title);
        const bool byline = agrees(want.metadata.value("byline", nlohmann::json()), metadata.author);
        ours.add(quality, title, byline, ms);
        if (verbose)
            std::printf("ours %-50s F1 %.3f P %.3f R %.3f title %d byline %d | %s | %s\n",
                        dir.filename().c_str(), quality.f1, quality.precision, quality.recall, title, byline,
                        metadata.title.value_or("-").c_str(), metadata.author.value_or("-").c_str());

        const auto readStarted = std::chrono::steady_clock::now();
        const WebClipper::Page page = WebClipper::readPage(html, pageAddress, std::nullopt);
        const std::string read = page.document.plainText();
        const double readMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - readStarted).count();
        const Quality readQuality = compare(read, want.shingles);
        clipper.add(readQuality, agrees(want.metadata.value("title", nlohmann::json()), page.metadata.title),
                    agrees(want.metadata.value("byline", nlohmann::json()), page.metadata.author), readMs);
        if (verbose)
            std::printf("clipper %-47s F1 %.3f P %.3f R %.3f count %lld\n", dir.filename().c_str(),
                        readQuality.f1, readQuality.precision, readQuality.recall,
                        static_cast<long long>(page.textCount));
    }

    // The peer on the same pages, in the same run.
    const fs::path peerDir = fs::path(QUILLET_SOURCE_DIR) / "bench" / "readability-peer";
    Totals peer;
    const fs::path output =
        fs::temp_directory_path() / ("extract-bench-peer-" + std::to_string(getpid()) + ".jsonl");
    std::vector<std::string> command = {"node", (peerDir / "extract.mjs").string()};
    for (const fs::path& dir : dirs)
        command.push_back(dir.string());
    if (!fs::exists(peerDir / "node_modules") || !bench::runChild(command, {.output = output.string()})) {
        std::fprintf(stderr, "the peer did not run (run scripts/setup.sh to install it)\n");
    } else {
        std::ifstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json result = nlohmann::json::parse(line, nullptr, false);
            if (result.is_discarded()) continue;
            const Expected& want = expected[result.value("dir", "")];
            const HTMLNodePtr article = HTMLParser::parse(result.value("content", ""));
            const Quality quality = compare(spacedText(*article), want.shingles);
            const auto text = [&](const char* key) -> std::optional<std::string> {
                const auto found = result.find(key);
                if (found == result.end() || !found->is_string()) return std::nullopt;
                return found->get<std::string>();
            };
            const bool title = agrees(want.metadata.value("title", nlohmann::json()), text("title"));
            const bool byline = agrees(want.metadata.value("byline", nlohmann::json()), text("byline"));
            peer.add(quality, title, byline, result.value("ms", 0.0));
            if (verbose)
                std::printf("peer %-50s F1 %.3f P %.3f R %.3f title %d byline %d\n",
                            fs::path(result.value("dir", "")).filename().c_str(), quality.f1,
                            quality.precision, quality.recall, title, byline);
        }
    }
    fs::remove(output);
    std::printf("%zu pages, load %s\n", dirs.size(), bench::loadAverage().c_str());
    ours.print("ours");
    clipper.print("clipper");
    if (peer.pages > 0) peer.print("peer");
    return 0;
}
