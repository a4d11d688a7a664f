// Generated Markdown corpora for the benchmark programs: deterministic (fixed seed), about
// 30 % Chinese documents, optional duplicates, and a folder tree with the clutter a real home
// folder has (node_modules, .git, oversized files).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// Words are drawn with Zipf–Mandelbrot frequencies, as in real prose: a handful of function
// words fill much of every text, while a content word turns up in a few percent of documents.
// A 40-word vocabulary would put every word in most documents and make every search a
// worst case.
constexpr double zipfExponent = 1.0;
constexpr double zipfOffset = 2.7;

// The words real searches look for sit at ranks where a word occurs in roughly 1–10 % of
// documents; the benchmark programs' default queries ("migration", "索引") are among them.
inline const std::vector<std::string>& latinFunctionWords() {
    static const std::vector<std::string> words = {
        "the",  "of",   "and", "to",   "a",    "in",    "is",     "it",   "that",   "for",
        "on",   "with", "as",  "this", "be",   "are",   "we",     "by",   "not",    "or",
        "from", "at",   "an",  "if",   "when", "which", "can",    "will", "should", "use",
        "new",  "one",  "all", "each", "into", "after", "before", "then", "but",    "so"};
    return words;
}
inline const std::vector<std::string>& latinContentWords() {
    static const std::vector<std::string> words = {
        "index",    "search",    "library",  "render",    "markdown", "plan",     "agent",   "prompt",
        "release",  "schema",    "query",    "cache",     "thread",   "socket",   "buffer",  "vector",
        "table",    "column",    "snapshot", "watcher",   "folder",   "project",  "readme",  "changelog",
        "budget",   "token",     "summary",  "review",    "deploy",   "kernel",   "module",  "package",
        "compiler", "parser",    "editor",   "window",    "sidebar",  "graph",    "link",    "migration",
        "server",   "client",    "request",  "response",  "config",   "option",   "setting", "version",
        "branch",   "commit",    "merge",    "test",      "build",    "script",   "command", "terminal",
        "shell",    "python",    "swift",    "rust",      "database", "record",   "field",   "value",
        "string",   "number",    "date",     "image",     "file",     "path",     "error",   "warning",
        "message",  "event",     "stream",   "queue",     "worker",   "task",     "job",     "timer",
        "network",  "proxy",     "router",   "handler",   "service",  "model",    "layer",   "feature",
        "issue",    "bug",       "design",   "sketch",    "meeting",  "agenda",   "note",    "draft",
        "outline",  "chapter",   "section",  "paragraph", "heading",  "list",     "quote",   "code",
        "block",    "inline",    "style",    "theme",     "font",     "color",    "layout",  "grid",
        "panel",    "button",    "menu",     "toolbar",   "shortcut", "keyboard", "mouse",   "screen",
        "memory",   "storage",   "disk",     "backup",    "restore",  "sync",     "upload",  "download",
        "export",   "import",    "login",    "account",   "password", "session",  "cookie",  "header",
        "payload",  "format",    "encoding", "unicode",   "travel",   "recipe",   "garden",  "invoice",
        "contract", "interview", "lecture",  "reading",   "journal",  "habit"};
    return words;
}
inline const std::vector<std::string>& chineseFunctionWords() {
    static const std::vector<std::string> words = {"的",   "了",   "是",   "在",   "和",   "有",   "我",
                                                   "也",   "就",   "不",   "这",   "要",   "可以", "我们",
                                                   "一个", "没有", "如果", "因为", "所以", "但是", "需要",
                                                   "进行", "使用", "已经", "然后", "还是", "这个", "时候"};
    return words;
}
inline const std::vector<std::string>& chineseContentWords() {
    static const std::vector<std::string> words = {
        "文档",   "笔记", "计划", "项目",   "标签",   "链接", "版本", "快照", "搜索", "数据库", "文件夹",
        "监听",   "扫描", "分类", "摘要",   "整理",   "预算", "模型", "向量", "编辑", "渲染",   "公式",
        "代码",   "高亮", "同步", "索引",   "备忘录", "录音", "转写", "导入", "网页", "剪藏",   "提示词",
        "智能体", "日志", "中文", "会议",   "任务",   "目标", "进度", "问题", "方案", "需求",   "设计",
        "测试",   "发布", "部署", "服务器", "客户端", "接口", "参数", "配置", "选项", "设置",   "错误",
        "警告",   "消息", "事件", "队列",   "线程",   "内存", "存储", "磁盘", "备份", "恢复",   "上传",
        "下载",   "导出", "账号", "密码",   "会话",   "格式", "编码", "图片", "表格", "列表",   "标题",
        "段落",   "引用", "样式", "主题",   "字体",   "颜色", "布局", "菜单", "按钮", "窗口",   "侧栏",
        "快捷键", "键盘", "屏幕", "网络",   "代理",   "路由", "模块", "组件", "旅行", "菜谱",   "花园",
        "发票",   "合同", "面试", "讲座",   "阅读",   "日记", "习惯", "学习", "复习"};
    return words;
}

// Made-up words fill the long tail of each vocabulary, so rare words are many and each rare.
inline std::vector<std::string> latinTail(std::size_t count) {
    static const char* onsets[] = {"b", "c", "d", "f", "g",  "h",  "k",  "l",  "m",  "n",  "p",  "r",  "s",
                                   "t", "v", "w", "z", "br", "cr", "dr", "fl", "gr", "pl", "pr", "st", "tr"};
    static const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "io", "ou"};
    static const char* codas[] = {"", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng"};
    std::mt19937 random(11);
    std::vector<std::string> words;
    while (words.size() < count) {
        const std::size_t syllables = 2 + random() % 2;
        std::string word;
        for (std::size_t i = 0; i < syllables; ++i) {
            word += onsets[random() % std::size(onsets)];
            word += vowels[random() % std::size(vowels)];
        }
        word += codas[random() % std::size(codas)];
        words.push_back(std::move(word));
    }
    return words;
}
inline std::vector<std::string> chineseTail(std::size_t count) {
    static const std::u32string characters =
        U"人生时地出会可下对能而子那得于着自之年过发后作里用道行所然家种事成方多经么去法学如都同现当没动"
        U"起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情明"
        U"性知全三又关点正业外将两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯"
        U"月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平"
        U"系气题活尔更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件计管期市直德资命山金指克"
        U"许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象完设式色路记南品住";
    std::mt19937 random(13);
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string word;
        for (int i = 0; i < 2; ++i) {
            const char32_t scalar = characters[random() % characters.size()];
            // UTF-8 by hand keeps this header free of the Unicode helpers.
            if (scalar < 0x800) {
                word += static_cast<char>(0xC0 | (scalar >> 6));
            } else {
                word += static_cast<char>(0xE0 | (scalar >> 12));
                word += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            }
            word += static_cast<char>(0x80 | (scalar & 0x3F));
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Function words first, then content words spread every `spacing` ranks through the tail.
inline std::vector<std::string> rankedVocabulary(const std::vector<std::string>& function,
                                                 const std::vector<std::string>& content,
                                                 const std::vector<std::string>& tail, std::size_t spacing) {
    std::vector<std::string> words = function;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tail.size() || next < content.size(); ++i) {
        if (next < content.size() && i % spacing == 0) words.push_back(content[next++]);
        if (i < tail.size()) words.push_back(tail[i]);
    }
    return words;
}

struct Vocabulary {
    std::vector<std::string> words;
    std::discrete_distribution<std::size_t> pick;

    explicit Vocabulary(std::vector<std::string> ranked) : words(std::move(ranked)) {
        std::vector<double> weights;
        weights.reserve(words.size());
        for (std::size_t rank = 0; rank < words.size(); ++rank)
            weights.push_back(1.0 / std::pow(static_cast<double>(rank) + zipfOffset, zipfExponent));
        pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }
    const std::string& next(std::mt19937& random) { return words[pick(random)]; }
};

inline Vocabulary& latinVocabulary() {
    static Vocabulary vocabulary(
        rankedVocabulary(latinFunctionWords(), latinContentWords(), latinTail(6000), 12));
    return vocabulary;
}
inline Vocabulary& chineseVocabulary() {
    static Vocabulary vocabulary(
        rankedVocabulary(chineseFunctionWords(), chineseContentWords(), chineseTail(5000), 12));
    return vocabulary;
}
} // namespace detail

// One document body of roughly `words` words: a title, sections with headings, paragraphs and
// the odd list. Chinese documents carry a Latin word now and then, as real ones do.
inline std::string generateText(std::mt19937& random, bool chinese, std::size_t words) {
    auto& vocabulary = chinese ? detail::chineseVocabulary() : detail::latinVocabulary();
    auto& latin = detail::latinVocabulary();
    std::uniform_int_distribution<int> percent(0, 99);
    auto heading = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 && !chinese) text += ' ';
            text += vocabulary.next(random);
        }
        return text;
    };
    std::string text = "# " + heading(2 + random() % 3) + "\n\n";
    bool list = false;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0 && i % 90 == 0) text += "\n\n## " + heading(2 + random() % 2) + "\n\n";
        if (chinese && percent(random) < 3) {
            text += ' ' + latin.next(random) + ' ';
        } else {
            text += vocabulary.next(random);
            if (!chinese) text += ' ';
        }
        if (percent(random) < 8) {
            // End of a sentence; now and then of a paragraph, or a list item.
            if (!chinese) text.pop_back();
            text += chinese ? "。" : ".";
            const int roll = percent(random);
            if (roll < 20 || list) {
                list = roll < 10;
                text += list ? "\n\n- " : "\n\n";
            } else if (!chinese) {
                text += ' ';
            }
        } else if (chinese && percent(random) < 10) {
            text += "，";
        }
    }
    text += "\n";
    return text;
}

inline std::vector<GeneratedDocument> generateCorpus(const CorpusOptions& options) {
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Log-normal lengths: most notes are short, a few run to thousands of words.
    std::lognormal_distribution<double> length(std::log(180.0), 0.8);
    std::vector<GeneratedDocument> documents;
    documents.reserve(options.documents);
    for (std::size_t i = 0; i < options.documents; ++i) {
        GeneratedDocument document;
        document.relativePath =
            "project-" + std::to_string(i / 200) + "/notes/doc-" + std::to_string(i) + ".md";
        if (!documents.empty() && unit(random) < options.duplicateShare) {
            std::uniform_int_distribution<std::size_t> earlier(0, documents.size() - 1);
            document.text = documents[earlier(random)].text;
        } else {
            const bool chinese = unit(random) < options.chineseShare;
            const auto words = static_cast<std::size_t>(std::clamp(length(random), 20.0, 4000.0));
            document.text = generateText(random, chinese, words);
        }
        documents.push_back(std::move(document));
    }
    return documents;
}

// The *.md files anywhere below `folder`, sorted; none when it cannot be read.
inline std::vector<std::filesystem::path> markdownFilesBelow(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        if (entry->is_regular_file() && entry->path().extension() == ".md") files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    return files;
}

// A whole file's bytes; none when it cannot be read.
inline std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    return bytes;
}

// Real Markdown: the *.md files under `folder` (Debian's nodejs package ships its API
// documentation under /usr/share/doc/nodejs/api), cut into `documents` runs of 2 to 12
// consecutive paragraphs, so that a library of any size is made of real prose, headings and
// code. Deterministic for a seed; empty when the folder holds no Markdown.
inline std::vector<GeneratedDocument> realMarkdownCorpus(const std::filesystem::path& folder,
                                                         std::size_t documents, std::uint32_t seed = 42) {
    struct Source {
        std::string name;
        std::vector<std::string> paragraphs;
    };
    std::vector<Source> sources;
    for (const auto& file : markdownFilesBelow(folder)) {
        const std::string text = readFile(file).value_or(std::string());
        Source source{file.stem().string(), {}};
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\n\n", start);
            if (end == std::string::npos) end = text.size();
            if (end > start) source.paragraphs.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        if (!source.paragraphs.empty()) sources.push_back(std::move(source));
    }
    std::vector<GeneratedDocument> corpus;
    if (sources.empty()) return corpus;
    std::vector<double> weights;
    for (const auto& source : sources)
        weights.push_back(static_cast<double>(source.paragraphs.size()));
    std::discrete_distribution<std::size_t> pickSource(weights.begin(), weights.end());
    std::mt19937 random(seed);
    corpus.reserve(documents);
    for (std::size_t i = 0; i < documents; ++i) {
        const Source& source = sources[pickSource(random)];
        const std::size_t length = 2 + random() % 11;
        const std::size_t first = random() % source.paragraphs.size();
        GeneratedDocument document;
        document.relativePath =
            "real-" + std::to_string(i / 200) + "/" + source.name + "/part-" + std::to_string(i) + ".md";
        for (std::size_t p = first; p < std::min(first + length, source.paragraphs.size()); ++p)
            document.text += source.paragraphs[p] + "\n\n";
        corpus.push_back(std::move(document));
    }
    return corpus;
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes the corpus under `root`, plus clutter the scanner must skip or cap: a node_modules and
// a .git folder per project and `oversized` files over 1 MiB.
inline void writeCorpusTree(const std::filesystem::path& root,
                            const std::vector<GeneratedDocument>& documents, std::size_t oversized = 5) {
    for (const auto& document : documents)
        writeFile(root / document.relativePath, document.text);
    for (std::size_t project = 0; project * 200 < documents.size(); ++project) {
        std::filesystem::path folder = root / ("project-" + std::to_string(project));
        writeFile(folder / "node_modules/dep/README.md", "# dependency\n");
        writeFile(folder / ".git/HEAD", "ref: refs/heads/main\n");
    }
    std::mt19937 random(7);
    for (std::size_t i = 0; i < oversized; ++i) {
        std::string big;
        while (big.size() < (1u << 20) + 4096)
            big += generateText(random, i % 2 == 0, 400);
        writeFile(root / ("large/big-" + std::to_string(i) + ".md"), big);
    }
}

} // namespace quillet::bench
