// Times what the prompt sheet does on every keystroke in its question field: pack 20 documents
// of about 100,000 estimated tokens each (mixed Chinese and English Markdown, with diffs) into
// parts and cut each part's preview. Prints the median and the slowest of the rounds for each
// part limit, and whether the median stays within one frame (16 ms); it does not, which is why
// the sheet packs off the main thread.
//   prompt_sheet_bench [--rounds N] [--documents N] [--tokens N]
#include "ChildRun.hpp"
#include "Views/PromptSheet/PromptForm.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quillet;

namespace {

const char* const chinese[] = {"会议", "记录", "本周", "目标", "完成",
                               "登录", "页面", "改版", "设计", "确认"};
const char* const english[] = {"the",  "plan",  "agent",  "writes", "a",
                               "note", "about", "search", "index",  "tag"};

// About `tokens` estimated tokens: Chinese words count per character, English per four.
std::string document(std::mt19937& random, int tokens) {
    std::string text;
    int estimate = 0;
    while (estimate < tokens) {
        if (random() % 8 == 0) text += "## ";
        for (int word = 0; word < 12; ++word) {
            if (random() % 2) {
                text += chinese[random() % 10];
                estimate += 2;
            } else {
                text += english[random() % 10];
                text += ' ';
                estimate += 2;
            }
        }
        text += '\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 15, documents = 20, tokens = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--documents")) documents = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--tokens")) tokens = std::atoi(argv[i + 1]);
    }
    std::mt19937 random(7);
    std::vector<PromptItem> items;
    for (int d = 0; d < documents; ++d) {
        PromptItem item{"/home/u/notes/doc-" + std::to_string(d) + ".md", "Doc " + std::to_string(d),
                        document(random, tokens), "@@ -1 +1 @@\n-old line\n+new line\n"};
        items.push_back(std::move(item));
    }
    std::size_t bytes = 0;
    for (const auto& item : items)
        bytes += item.content.size();
    std::printf("prompt_sheet_bench: %d documents, %.1f MB of text, %d rounds\n", documents, bytes / 1e6,
                rounds);

    PromptForm form;
    form.load(items);
    form.templateID = "review";
    for (const auto& limit : PromptForm::limits()) {
        form.maxTokens = limit.maxTokens;
        std::vector<double> times;
        std::size_t parts = 0;
        for (int round = 0; round < rounds; ++round) {
            form.question = "第 " + std::to_string(round) + " 个问题";
            const auto start = std::chrono::steady_clock::now();
            const auto chunks = form.chunks();
            std::size_t shown = 0;
            for (const auto& chunk : chunks)
                shown += std::size_t(PromptForm::preview(chunk.text).size());
            const auto end = std::chrono::steady_clock::now();
            parts = chunks.size() + (shown == 0); // keeps the previews from being optimised away
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        const double middle = bench::median(times);
        std::printf("  limit %6d: %3zu parts, re-pack median %.1f ms, slowest %.1f ms (%s 16 ms)\n",
                    limit.maxTokens, parts, middle, *std::max_element(times.begin(), times.end()),
                    middle <= 16 ? "within" : "over");
    }
    return 0;
}
