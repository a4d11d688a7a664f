// The kinds of keyword query that take different roads through the index, each with ten
// fixed queries for the generated corpus and ten for the corpus cut from real Markdown.
// Shared by search_bench (timings per class) and the search equivalence tests.
#pragma once

#include <string>
#include <vector>

namespace quillet::bench {

enum class QueryClass { latinWord, twoLatinWords, twoCJK, longCJK, latinAndTwoCJK, shortLatin };

struct QueryClassQueries {
    QueryClass queryClass;
    const char* name;
    std::vector<std::string> generated;
    std::vector<std::string> real;
};

inline const std::vector<QueryClassQueries>& queryClasses() {
    static const std::vector<QueryClassQueries> classes = {
        {QueryClass::latinWord,
         "Latin word",
         {"migration", "index", "search", "the", "vector", "release", "plan", "schema", "deploy", "habit"},
         {"buffer", "stream", "callback", "the", "promise", "error", "module", "process", "https",
          "deprecated"}},
        {QueryClass::twoLatinWords,
         "two Latin words",
         {"search index", "plan release", "the and", "cache thread", "prompt agent", "query schema",
          "build test", "markdown render", "note draft", "token budget"},
         {"stream buffer", "event emitter", "the function", "error code", "child process", "file system",
          "async await", "worker thread", "http request", "return value"}},
        {QueryClass::twoCJK,
         "two CJK",
         {"索引", "中文", "笔记", "文档", "计划", "项目", "搜索", "标签", "同步", "日志"},
         {"笔记", "文件", "系统", "模块", "进程", "中文", "搜索", "找到", "这一", "一节"}},
        {QueryClass::longCJK,
         "3+ CJK",
         {"中文笔记", "数据库", "文件夹", "提示词", "智能体", "快捷键", "服务器", "客户端", "备忘录",
          "索引文档"},
         {"文件系统", "中文搜索", "模块与进程", "这一节", "要能找到", "系统和流", "能找到它", "讲文件",
          "搜索要能", "节讲模块"}},
        {QueryClass::latinAndTwoCJK,
         "Latin + two CJK",
         {"index 索引", "search 搜索", "plan 计划", "the 的了", "markdown 文档", "agent 笔记", "release 版本",
          "cache 内存", "test 测试", "vector 向量"},
         {"stream 文件", "module 模块", "process 进程", "the 笔记", "buffer 中文", "file 系统", "error 搜索",
          "http 找到", "node 一节", "async 这一"}},
        {QueryClass::shortLatin,
         "1-2 Latin letters",
         {"ui", "db", "go", "js", "id", "os", "io", "ai", "qa", "x"},
         {"fs", "os", "io", "vm", "js", "id", "ok", "ws", "x", "db"}},
    };
    return classes;
}

// The Chinese paragraph that every seventh document of a real (English) corpus carries, as
// notes about it would; the Chinese queries of the real corpus come from it.
inline std::string chineseNoteFor(std::size_t index) {
    return "\n\n## 笔记\n\n这一节讲" + std::string(index % 2 ? "文件系统和流" : "模块与进程") +
           "，中文搜索要能找到它。\n";
}

} // namespace quillet::bench
