// Generated notes for the live editor's benchmarks: Chinese prose with headings, tables, code
// blocks, formulas and task lists, the block kinds a real note holds.
#pragma once

#include "Corpus.hpp"

#include <random>
#include <string>

namespace quillet::bench {

// A paragraph of 3 to 8 Chinese sentences with a Latin word now and then, some of it strong.
inline std::string liveParagraph(std::mt19937& random) {
    auto& vocabulary = detail::chineseVocabulary();
    auto& latin = detail::latinVocabulary();
    std::string text;
    const int sentences = 3 + static_cast<int>(random() % 6);
    for (int s = 0; s < sentences; ++s) {
        const int words = 8 + static_cast<int>(random() % 13);
        for (int w = 0; w < words; ++w) {
            if (random() % 40 == 0) {
                text += " " + latin.next(random) + " ";
            } else if (random() % 60 == 0) {
                text += "**" + vocabulary.next(random) + vocabulary.next(random) + "**";
            } else {
                text += vocabulary.next(random);
            }
            if (w + 1 < words && random() % 9 == 0) text += "，";
        }
        text += "。";
    }
    return text + "\n\n";
}

// Chinese prose with the other block kinds a real note holds, up to about `bytes`.
inline std::string liveDocument(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    auto& vocabulary = detail::chineseVocabulary();
    std::string text = "---\ntitle: 基准文档\ntags: [bench]\n---\n\n";
    for (int section = 0; text.size() < bytes; ++section) {
        text +=
            (section % 5 == 0 ? "# " : "## ") + vocabulary.next(random) + vocabulary.next(random) + "\n\n";
        for (int p = 0, count = 2 + static_cast<int>(random() % 4); p < count; ++p)
            text += liveParagraph(random);
        switch (section % 4) {
        case 0:
            text += "| 名称 | 数量 | 说明 |\n|---|---:|---|\n";
            for (int row = 0; row < 6; ++row)
                text += "| 项目" + std::to_string(row) + " | " + std::to_string(row * 17) + " | **重要**的" +
                        vocabulary.next(random) + " |\n";
            break;
        case 1:
            text += "```cpp\nint main() {\n    return compute(" + std::to_string(section) + ");\n}\n```\n";
            break;
        case 2:
            text += "质能方程 $E = mc^2$ 与求和 $\\sum_{i=1}^{n} i$ 都在行内。\n\n$$\n\\int_0^1 x^2 dx\n$$\n";
            break;
        default:
            text += "- [ ] " + vocabulary.next(random) + "\n- [x] 已完成 *" + vocabulary.next(random) +
                    "*\n  - 嵌套 ~~" + vocabulary.next(random) + "~~\n1. 第一\n2. 第二\n";
            break;
        }
        text += "\n";
    }
    return text;
}

} // namespace quillet::bench
