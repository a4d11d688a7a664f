// Generated Markdown corpora for the benchmark programs: deterministic (fixed seed), about
// 30 % Chinese documents, optional duplicates, and a folder tree with the clutter a real home
// folder has (node_modules, .git, oversized files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quillet::bench {

struct GeneratedDocument {
    std::string relativePath;
    std::string text;
};

struct CorpusOptions {
    std::size_t documents = 10000;
    double chineseShare = 0.30;
    double duplicateShare = 0.0;
    std::uint32_t seed = 42;
};

namespace detail {
inline const std::vector<std::string>& latinWords() {
    static const std::vector<std::string> words = {
        "index", "search", "library", "render", "markdown", "plan", "agent", "prompt", "release", "schema",
        "migration", "query", "cache", "thread", "socket", "buffer", "vector", "table", "column", "snapshot",
        "watcher", "folder", "project", "readme", "changelog", "budget", "token", "summary", "review", "deploy",
        "kernel", "module", "package", "compiler", "parser", "editor", "window", "sidebar", "graph", "link"};
    return words;
}
inline const std::vector<std::string>& chineseWords() {
    static const std::vector<std::string> words = {
        "索引", "搜索", "文档", "笔记", "计划", "项目", "标签", "链接", "版本", "快照", "数据库", "文件夹",
        "监听", "扫描", "分类", "摘要", "整理", "预算", "模型", "向量", "中文", "编辑", "渲染", "公式",
        "代码", "高亮", "同步", "备忘录", "录音", "转写", "导入", "网页", "剪藏", "提示词", "智能体", "日志"};
    return words;
}
} // namespace detail

// One document body of roughly `words` words.
inline std::string generateText(std::mt19937& random, bool chinese, std::size_t words) {
    const auto& vocabulary = chinese ? detail::chineseWords() : detail::latinWords();
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::string text = "# ";
    text += vocabulary[pick(random)] + (chinese ? "" : " ") + vocabulary[pick(random)] + "\n\n";
    for (std::size_t i = 0; i < words; ++i) {
        text += vocabulary[pick(random)];
        if (i % 12 == 11) text += chinese ? "。\n\n" : ".\n\n";
        else if (!chinese) text += ' ';
    }
    text += "\n";
    return text;
}

inline std::vector<GeneratedDocument> generateCorpus(const CorpusOptions& options) {
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> length(40, 400);
    std::vector<GeneratedDocument> documents;
    documents.reserve(options.documents);
    for (std::size_t i = 0; i < options.documents; ++i) {
        GeneratedDocument document;
        document.relativePath = "project-" + std::to_string(i / 200) + "/notes/doc-" + std::to_string(i) + ".md";
        if (!documents.empty() && unit(random) < options.duplicateShare) {
            std::uniform_int_distribution<std::size_t> earlier(0, documents.size() - 1);
            document.text = documents[earlier(random)].text;
        } else {
            document.text = generateText(random, unit(random) < options.chineseShare, length(random));
        }
        documents.push_back(std::move(document));
    }
    return documents;
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the corpus under `root`, plus clutter the scanner must skip or cap: a node_modules and
// a .git folder per project and `oversized` files over 1 MiB.
inline void writeCorpusTree(const std::filesystem::path& root, const std::vector<GeneratedDocument>& documents,
                            std::size_t oversized = 5) {
    for (const auto& document : documents) writeFile(root / document.relativePath, document.text);
    for (std::size_t project = 0; project * 200 < documents.size(); ++project) {
        std::filesystem::path folder = root / ("project-" + std::to_string(project));
        writeFile(folder / "node_modules/dep/README.md", "# dependency\n");
        writeFile(folder / ".git/HEAD", "ref: refs/heads/main\n");
    }
    std::mt19937 random(7);
    for (std::size_t i = 0; i < oversized; ++i) {
        std::string big;
        while (big.size() < (1u << 20) + 4096) big += generateText(random, i % 2 == 0, 400);
        writeFile(root / ("large/big-" + std::to_string(i) + ".md"), big);
    }
}

} // namespace quillet::bench
