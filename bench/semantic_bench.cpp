// Search by meaning on a generated bilingual library: the index is built by the real writer,
// word vectors are trained on the library's own text, every document is embedded, and then
// each query names a rarely used word of a topic whose documents mostly use a synonym.
// Relevant documents hold none of the query's words, so keyword search cannot find them; the
// benchmark prints how often search by meaning puts one in its top 10, beside keyword search
// on the same queries, with the training time and the embedding throughput.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "LibraryCore/Service/WordVectorTrainer.hpp"
#include "Platform/SHA256.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;

namespace {

struct Topic {
    bool chinese;
    std::string rare;   // the query word: appears only in a few bridging documents
    std::string common; // its synonym, used by most documents of the topic
    std::vector<std::string> context;
};

std::vector<std::string> split(const std::string& words) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) result.push_back(words.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<Topic> topics() {
    const auto english = [](const char* rare, const char* common, const char* context) {
        return Topic{false, rare, common, split(context)};
    };
    const auto chinese = [](const char* rare, const char* common, const char* context) {
        return Topic{true, rare, common, split(context)};
    };
    return {
        english("automobile", "car",
                "road drive engine wheel fuel garage driver highway tire brake parking speed"),
        english("physician", "doctor",
                "hospital patient medicine clinic nurse treatment diagnosis surgery health fever "
                "prescription symptom"),
        english("film", "movie",
                "cinema actor director scene screen ticket theater camera drama audience premiere studio"),
        english("purchase", "buy",
                "price store shop order payment discount cart checkout receipt customer vendor invoice"),
        english("residence", "house",
                "room kitchen roof garden bedroom door window furniture rent neighbor yard apartment"),
        english("kid", "child",
                "school toy play parent baby family teacher playground birthday candy game young"),
        english("defect", "bug",
                "crash exception stack trace debug fix failure patch test regression issue log"),
        english("cash", "money",
                "bank wallet coin dollar budget salary saving loan credit account finance spend"),
        english("occupation", "job",
                "work career employer office hire resume interview position profession manager colleague "
                "overtime"),
        english("reply", "answer",
                "question response message email respond inquiry feedback comment ask letter chat explain"),
        english("journey", "trip",
                "airport hotel passport luggage flight visa guide vacation beach map tourist sightseeing"),
        english("meal", "dinner",
                "restaurant menu chef cook recipe kitchenware plate dessert soup waiter taste flavor"),
        chinese("轿车", "汽车", "道路 驾驶 发动机 轮胎 油耗 车库 司机 公路 刹车 停车 速度 加油"),
        chinese("大夫", "医生", "医院 病人 药品 诊所 护士 治疗 诊断 手术 健康 发烧 处方 症状"),
        chinese("影片", "电影", "影院 演员 导演 镜头 银幕 门票 剧情 摄影 观众 首映 票房 角色"),
        chinese("采购", "购买", "价格 商店 订单 付款 折扣 结账 收据 顾客 供应商 发票 商品 库存"),
        chinese("计算机", "电脑", "键盘 鼠标 显示器 硬盘 内存 软件 程序 系统 处理器 屏幕 开机 主板"),
        chinese("住宅", "房子", "房间 厨房 屋顶 花园 卧室 门口 窗户 家具 租金 邻居 院子 公寓"),
        chinese("儿童", "孩子", "学校 玩具 游戏 父母 婴儿 家庭 老师 操场 生日 糖果 年轻 幼儿园"),
        chinese("故障", "错误", "崩溃 异常 调试 修复 失败 补丁 测试 重启 报错 排查 堆栈 回归"),
        chinese("现金", "金钱", "银行 钱包 硬币 美元 预算 工资 储蓄 贷款 信用 账户 财务 消费"),
        chinese("职业", "工作", "职场 薪水 雇主 办公室 招聘 简历 面试 职位 经理 同事 加班 升职"),
        chinese("答复", "回答", "问题 回应 消息 邮件 询问 反馈 评论 提问 信件 聊天 留言 解释"),
        chinese("旅游", "旅行", "机场 酒店 护照 行李 景点 航班 签证 导游 度假 海滩 地图 游客"),
    };
}

const std::vector<std::string> englishFiller =
    split("the and with for this that we today some about our from into then also very more most other each "
          "team week notes plan update after before while because however");
const std::vector<std::string> chineseFiller = split(
    "我们 这个 一些 因为 所以 但是 已经 可以 需要 还有 进行 关于 之后 之前 同时 非常 比较 一直 其他 每个");

struct Document {
    std::size_t topic;
    bool hasRare;
    std::string text;
};

// One document: topic words, filler, the synonyms its role asks for, and a little of another
// topic so that topics are not perfectly separated.
Document makeDocument(std::mt19937& random, const std::vector<Topic>& all, std::size_t topicIndex, int role,
                      std::size_t number) {
    const Topic& topic = all[topicIndex];
    const auto& filler = topic.chinese ? chineseFiller : englishFiller;
    std::uniform_int_distribution<std::size_t> pickContext(0, topic.context.size() - 1);
    std::uniform_int_distribution<std::size_t> pickFiller(0, filler.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> pickTopic(0, all.size() - 1);
    std::vector<std::string> words;
    const int length = 50 + static_cast<int>(random() % 50);
    for (int i = 0; i < length; ++i) {
        const int roll = percent(random);
        if (roll < 40)
            words.push_back(topic.context[pickContext(random)]);
        else if (roll < 45) {
            const Topic& other = all[pickTopic(random)];
            if (other.chinese == topic.chinese)
                words.push_back(other.context[pickContext(random) % other.context.size()]);
        } else
            words.push_back(filler[pickFiller(random)]);
    }
    // role 0: bridging (both synonyms), 1: the common synonym, 2: neither
    const auto insert = [&](const std::string& word, int times) {
        for (int i = 0; i < times; ++i) {
            std::uniform_int_distribution<std::size_t> at(0, words.size());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at(random)), word);
        }
    };
    if (role == 0) {
        insert(topic.rare, 3);
        insert(topic.common, 3);
    } else if (role == 1) {
        insert(topic.common, 4);
    }
    std::string text = topic.chinese ? "# 笔记 " + std::to_string(number) + "\n\n"
                                     : "# Note " + std::to_string(number) + "\n\n";
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += words[i];
        if (topic.chinese)
            text += (i % 9 == 8) ? "。" : ((i % 3 == 2) ? "，" : "");
        else
            text += (i % 11 == 10) ? ". " : " ";
    }
    text += "\n";
    return Document{topicIndex, role == 0, text};
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const std::vector<Topic> all = topics();
    constexpr int documentsPerTopic = 100;
    constexpr int bridging = 5;
    constexpr int common = 60;

    char pattern[] = "/tmp/quillet-semantic-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;
    const std::string databasePath = (folder / "Index.sqlite").string();

    std::mt19937 random(20240515);
    std::vector<Document> corpus;
    for (std::size_t t = 0; t < all.size(); ++t)
        for (int i = 0; i < documentsPerTopic; ++i)
            corpus.push_back(makeDocument(random, all, t, i < bridging ? 0 : (i < bridging + common ? 1 : 2),
                                          corpus.size()));
    std::shuffle(corpus.begin(), corpus.end(), random);

    std::map<std::int64_t, const Document*> byID;
    {
        LibraryIndex index(databasePath);
        std::vector<DocumentUpsert> batch;
        std::vector<std::string> paths;
        const auto flush = [&] {
            index.apply(batch, {});
            batch.clear();
        };
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            DocumentUpsert upsert;
            upsert.file.path = "/bench/doc-" + std::to_string(i) + ".md";
            upsert.file.size = static_cast<std::int64_t>(corpus[i].text.size());
            upsert.file.modifiedAt = 1.7e9 + static_cast<double>(i);
            upsert.file.fileKey = "1:" + std::to_string(i);
            upsert.content = DocumentReader::Content{SHA256::hex(corpus[i].text), "doc " + std::to_string(i),
                                                     corpus[i].text};
            upsert.classification.source = DocumentSource::documents;
            upsert.classification.kind = DocumentKind::note;
            upsert.classification.tier = DocumentTier::primary;
            batch.push_back(std::move(upsert));
            paths.push_back("/bench/doc-" + std::to_string(i) + ".md");
            if (batch.size() == 200) flush();
        }
        flush();
        for (std::size_t i = 0; i < corpus.size(); ++i)
            byID[index.fingerprint(paths[i])->id] = &corpus[i];

        // Training on the library's own text, as the embedding loop does when it is due.
        auto vectors = std::make_shared<WordVectors>(folder / "WordVectors");
        WordVectorTrainer trainer(vectors, databasePath);
        const auto report = trainer.trainIfDue();
        if (!report) {
            std::printf("training was not due: the corpus is too small\n");
            return 1;
        }
        std::printf(
            "corpus: %zu documents (%zu topics, %d per topic: %d bridging, %d with the common synonym, "
            "%d with neither), %.1f KiB\n",
            corpus.size(), all.size(), documentsPerTopic, bridging, common,
            documentsPerTopic - bridging - common, static_cast<double>(report->libraryBytes) / 1024.0);
        for (const auto& [language, words] : report->words)
            std::printf("training corpus %s: %lld words%s\n", language.c_str(), static_cast<long long>(words),
                        report->trained.count(language) ? "" : " (not trained)");
        std::printf("training time: %.1f s (one thread, both languages)\n", report->seconds);

        // Embedding every document through the index's job queue, in batches of 48.
        TextEmbedder embedder(vectors);
        std::size_t embedded = 0;
        double embeddingSeconds = 0;
        const auto started = std::chrono::steady_clock::now();
        while (true) {
            const auto jobs = index.nextEmbeddingJobs(48);
            if (jobs.empty()) break;
            std::vector<EmbeddingEntry> entries;
            const auto embedStart = std::chrono::steady_clock::now();
            for (const auto& job : jobs) {
                if (auto embedding = embedder.embed(job.text))
                    entries.push_back({job.id, job.hash, embedding->model, embedding->vector});
                else
                    entries.push_back({job.id, job.hash, "none", {}});
            }
            embeddingSeconds += secondsSince(embedStart);
            index.storeEmbeddings(entries);
            embedded += jobs.size();
        }
        const double totalSeconds = secondsSince(started);
        std::printf(
            "embedding: %zu documents, %.0f documents/s embedding alone, %.0f documents/s with the index's "
            "reads and writes\n",
            embedded, static_cast<double>(embedded) / embeddingSeconds,
            static_cast<double>(embedded) / totalSeconds);

        LibraryQueries queries(databasePath);
        queries.useEmbedder(embedder);
        int meaningHits = 0;
        int keywordHits = 0;
        double onTopic = 0;
        std::printf(
            "queries (the rare word of each topic; relevant = same topic, without the query word):\n");
        for (std::size_t t = 0; t < all.size(); ++t) {
            const std::string& query = all[t].rare;
            const auto isTarget = [&](const SearchHit& hit) {
                const Document* document = byID.at(hit.document.id);
                return document->topic == t && !document->hasRare;
            };
            const auto meaning = queries.semanticSearch(query, std::nullopt, 10);
            const auto keyword = queries.search(query, std::nullopt, 10, LibraryQueries::Snippets::omitted);
            int targets = 0;
            int sameTopic = 0;
            for (const auto& hit : meaning) {
                targets += isTarget(hit);
                sameTopic += byID.at(hit.document.id)->topic == t;
            }
            int keywordTargets = 0;
            for (const auto& hit : keyword)
                keywordTargets += isTarget(hit);
            meaningHits += targets > 0;
            keywordHits += keywordTargets > 0;
            onTopic += static_cast<double>(sameTopic) / 10.0;
            std::printf(
                "  %-12s top 10 by meaning: %2d on topic, %2d relevant without the word; by keyword: %d\n",
                query.c_str(), sameTopic, targets, keywordTargets);
        }
        const double queryCount = static_cast<double>(all.size());
        std::printf("hit rate@10, search by meaning: %.2f (%d of %zu queries)\n", meaningHits / queryCount,
                    meaningHits, all.size());
        std::printf("hit rate@10, keyword search:    %.2f (%d of %zu queries)\n", keywordHits / queryCount,
                    keywordHits, all.size());
        std::printf("on-topic share of the top 10 by meaning: %.2f\n", onTopic / queryCount);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
