// Search by meaning, measured two ways.
//
// 1. Synonyms: a generated bilingual library where each query names a rarely used word of a
//    topic whose documents mostly use a synonym, so keyword search cannot find them. The index
//    is built by the real writer, vectors are trained with the trainer's settings of this
//    version and with the earlier, slower ones (one thread, 2,000,000 words, at least five
//    passes), and each prints hit@10 beside keyword search with its training time.
// 2. A library as a new user gets it: real Markdown (the Node.js API documentation Debian ships
//    under /usr/share/doc/nodejs/api, with its boilerplate first lines), a generated Chinese
//    corpus of topics whose documents open with the same boilerplate, and generated filler up
//    to --documents N (default 7000). The real library service scans it with its embedding
//    loop running; the program prints the time from the end of the scan to trained vectors,
//    to the first search by meaning that finds a document through its meaning alone, and to
//    every document embedded, then hit@10 on a fixed set of questions with known answers.
//
//   semantic_bench [--documents N] [--keep DIR] [--skip-synonyms] [--skip-library]
// --keep DIR leaves the library's data folder (index and vectors) in DIR for search_bench --cold.
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Service/WordVectorTrainer.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Platform/ProcessorCount.hpp"
#include "Platform/SHA256.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillet;

namespace {

// The generators rely on rare and common staying out of the context lists. Context words are drawn
// for every document, so a rare word listed there could land in documents whose hasRare is false,
// and keyword search could then find an answer.
struct Topic {
    bool chinese;
    std::string rare;   // the query word: appears only in a few bridging documents
    std::string common; // its synonym, used by most documents of the topic
    std::vector<std::string> context;
};

// Cuts at the ASCII space only, which is enough for the Chinese lists too, because no byte of a
// multi-byte UTF-8 character equals a space. Runs of spaces yield no empty words: in "a  b" the
// second space gives end == start and is skipped. An empty string gives an empty list.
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

// Order matters to the callers. synonymRun uses the position in this list as the topic's identity,
// and the first Chinese entry becomes the probe question of librarySection. Both lists of a topic
// must be non-empty, since the generators compute size() - 1 on them.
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

// topic is an index into the vector that topics() returns. hasRare follows from the role alone,
// not from looking at the text, and decides whether the document may count as an answer.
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
    // The bounds are inclusive, hence size() - 1. On an empty list that would wrap to a huge
    // index.
    std::uniform_int_distribution<std::size_t> pickContext(0, topic.context.size() - 1);
    std::uniform_int_distribution<std::size_t> pickFiller(0, filler.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> pickTopic(0, all.size() - 1);
    std::vector<std::string> words;
    // Between 50 and 99 draws. The text can end up a little shorter, because a draw that picks a
    // topic of the other language adds no word, and then longer again by the synonyms inserted
    // below.
    const int length = 50 + static_cast<int>(random() % 50);
    for (int i = 0; i < length; ++i) {
        // Rolls 0 to 39 give a word of the topic, 40 to 44 try a word of a random topic, and 45 to
        // 99 give filler, so a document is about 40% topic, at most 5% foreign and 55% filler.
        const int roll = percent(random);
        if (roll < 40)
            words.push_back(topic.context[pickContext(random)]);
        else if (roll < 45) {
            // The pick may be the same topic again. The index comes from this topic's range, so
            // the modulo folds it into the other list: index 12 of a 13-word list becomes 0 in a
            // 12-word one. Words of the other language are dropped to keep each document in one
            // language.
            const Topic& other = all[pickTopic(random)];
            if (other.chinese == topic.chinese)
                words.push_back(other.context[pickContext(random) % other.context.size()]);
        } else
            words.push_back(filler[pickFiller(random)]);
    }
    // role 0: bridging (both synonyms), 1: the common synonym, 2: neither
    const auto insert = [&](const std::string& word, int times) {
        // The range is made anew for each insertion because the vector grows, and it includes
        // size(), so a word may also land at the very end. Random places keep the synonyms among
        // topic words instead of in one block.
        for (int i = 0; i < times; ++i) {
            std::uniform_int_distribution<std::size_t> at(0, words.size());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at(random)), word);
        }
    };
    // Only role 0 puts the two synonyms in one text, three times each. Role 1 links the common
    // word to the topic's vocabulary, and role 2 adds neither, so it can be found only through its
    // context words.
    if (role == 0) {
        insert(topic.rare, 3);
        insert(topic.common, 3);
    } else if (role == 1) {
        insert(topic.common, 4);
    }
    // The running number makes each text differ even if the drawn words were the same, and with it
    // the content hash that the index is given.
    std::string text = topic.chinese ? "# 笔记 " + std::to_string(number) + "\n\n"
                                     : "# Note " + std::to_string(number) + "\n\n";
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += words[i];
        // Chinese words are joined without spaces, as in real text, so finding the word borders is
        // left to the library. After words 3 and 6 comes a comma and after word 9 a full stop,
        // then the pattern repeats. English gets a full stop after every eleventh word.
        if (topic.chinese)
            text += (i % 9 == 8) ? "。" : ((i % 3 == 2) ? "，" : "");
        else
            text += (i % 11 == 10) ? ". " : " ";
    }
    text += "\n";
    return Document{topicIndex, role == 0, text};
}

// Uses the steady clock, so a change of the system time during a long run cannot bend the measured
// durations or the timeouts.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Zeroes the word counts of a stored model's header, which gives every word the same weight:
// the embedding of earlier versions, over the same vectors (the fingerprint stays, so a fresh
// embedder must be used, and vectors stored with weights must be made again).
void forgetWordCounts(const std::filesystem::path& model) {
    // Opening for both reading and writing keeps the file's contents, where writing alone would
    // truncate the model. This mode also never creates a missing file.
    std::fstream file(model, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint64_t zero = 0;
    // Exactly eight bytes at offset 64 are overwritten and the rest of the file stays as it was.
    // The offset has to follow the model's header layout: if that changes, this would overwrite
    // something else.
    file.seekp(64);
    file.write(reinterpret_cast<const char*>(&zero), sizeof zero);
}

// Embeds every document that is due, in batches of 48 as the embedding loop does.
void embedDue(LibraryIndex& index, TextEmbedder& embedder) {
    // Ends only when the index has nothing more due, so each job taken must be answered. Text the
    // embedder returns nothing for is therefore stored too, under the model name "none" with an
    // empty vector, instead of being left out of the batch.
    while (true) {
        const auto jobs = index.nextEmbeddingJobs(48);
        if (jobs.empty()) break;
        std::vector<EmbeddingEntry> entries;
        for (const auto& job : jobs) {
            if (auto embedding = embedder.embed(job.text))
                entries.push_back({job.id, job.hash, embedding->model, embedding->vector});
            else
                entries.push_back({job.id, job.hash, "none", {}});
        }
        index.storeEmbeddings(entries);
    }
}

// Makes every stored vector again with `embedder`.
void embedEverything(const std::string& databasePath, TextEmbedder& embedder) {
    // The Database is a temporary that is destroyed at the end of this statement, before
    // LibraryIndex opens the same file. With the old rows gone, embedDue makes all vectors with
    // one embedder, so vectors of two weightings are not mixed.
    Database(databasePath).run("DELETE FROM embeddings", {});
    LibraryIndex index(databasePath);
    embedDue(index, embedder);
}

// In the arrays, index 0 is English and 1 is Chinese. A run that stops before its queries leaves
// the counts at zero, which prints as 0/0 and not as a miss.
struct SynonymResult {
    double trainingSeconds = 0;
    int meaningHits[2] = {0, 0}; // English, Chinese
    int keywordHits[2] = {0, 0};
    int queries[2] = {0, 0};
};

// Section 1 with the given trainer settings.
SynonymResult synonymRun(const WordVectorTrainer::Thresholds& thresholds, bool weighted, bool verbose) {
    const std::vector<Topic> all = topics();
    // Of each topic's 100 documents, numbers 0 to 4 hold both synonyms, 5 to 64 only the common
    // one and 65 to 99 neither. That leaves 95 possible answers for a query, which needs just one
    // of them among its ten hits.
    constexpr int documentsPerTopic = 100;
    constexpr int bridging = 5;
    constexpr int common = 60;
    SynonymResult result;

    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/quillet-semantic-bench-XXXXXX";
    if (!mkdtemp(pattern)) return result;
    const std::filesystem::path folder = pattern;
    const std::string databasePath = (folder / "Index.sqlite").string();

    // The fixed seed gives each call the same corpus, so the settings compared by synonymSection
    // differ in training and weighting and not in the documents. Adding or reordering a random
    // draw anywhere in makeDocument changes the whole corpus after it.
    std::mt19937 random(20240515);
    std::vector<Document> corpus;
    for (std::size_t t = 0; t < all.size(); ++t)
        for (int i = 0; i < documentsPerTopic; ++i)
            corpus.push_back(makeDocument(random, all, t, i < bridging ? 0 : (i < bridging + common ? 1 : 2),
                                          corpus.size()));
    // Without the shuffle, documents would enter the index grouped by topic, bridging ones first,
    // and their modification times below would follow the same order.
    std::shuffle(corpus.begin(), corpus.end(), random);

    // Holds pointers into corpus, so it is filled after the shuffle, and corpus must not grow or
    // be reordered from then on.
    std::map<std::int64_t, const Document*> byID;
    {
        // The index, trainer, embedder and queries live in this inner block, so they are destroyed
        // before the folder with their files is removed.
        LibraryIndex index(databasePath);
        std::vector<DocumentUpsert> batch;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            // Path, file key and modification time all derive from i, which makes each document a
            // distinct file to the index. The times are one second apart.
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
            if (batch.size() == 200) {
                index.apply(batch, {});
                batch.clear();
            }
        }
        // Stores what is left of the last batch. With 24 topics of 100 documents the loop has
        // already written twelve full batches of 200, so this one is empty, but it is needed once
        // the counts no longer divide evenly.
        index.apply(batch, {});
        // The index hands out the ids, so they are looked up by path once all batches are in. The
        // result is dereferenced unchecked, which relies on each path having been stored.
        for (std::size_t i = 0; i < corpus.size(); ++i)
            byID[index.fingerprint(paths[i])->id] = &corpus[i];

        // The trainer and the embedder share this one object: the trainer produces the models, and
        // the embedder reads them through it after refresh().
        auto vectors = std::make_shared<WordVectors>(folder / "WordVectors");
        WordVectorTrainer trainer(vectors, databasePath, thresholds);
        const auto report = trainer.trainIfDue();
        if (!report) {
            std::printf("training was not due: the corpus is too small\n");
            return result;
        }
        // This is the trainer's own figure, so writing the index before it and embedding the
        // documents after it are not part of the printed training time.
        result.trainingSeconds = report->seconds;
        if (!weighted)
            for (const auto& [language, fingerprint] : report->trained)
                forgetWordCounts(vectors->trainedModelPath(language));
        // Must come after the counts are zeroed and before the embedder is made, so that documents
        // and queries are both embedded from the files as they now stand.
        vectors->refresh();
        TextEmbedder embedder(vectors);
        embedDue(index, embedder);

        LibraryQueries queries(databasePath);
        queries.useEmbedder(embedder);
        for (std::size_t t = 0; t < all.size(); ++t) {
            const std::string& query = all[t].rare;
            // Bridging documents do not count, because they contain the query word and a plain
            // keyword match would find them. For "automobile", a hit must be a car document that
            // lacks the word. at() holds because the database contains nothing but this corpus.
            const auto isTarget = [&](const SearchHit& hit) {
                const Document* document = byID.at(hit.document.id);
                return document->topic == t && !document->hasRare;
            };
            const auto meaning = queries.semanticSearch(query, std::nullopt, 10);
            const auto keyword = queries.search(query, std::nullopt, 10, LibraryQueries::Snippets::omitted);
            const int language = all[t].chinese ? 1 : 0;
            const bool meaningHit = std::any_of(meaning.begin(), meaning.end(), isTarget);
            const bool keywordHit = std::any_of(keyword.begin(), keyword.end(), isTarget);
            // Adds 1 if at least one of the ten hits is a target, so a query scores the same with
            // one good hit as with ten.
            result.meaningHits[language] += meaningHit;
            result.keywordHits[language] += keywordHit;
            ++result.queries[language];
            if (verbose)
                std::printf("    %-12s by meaning: %s, by keyword: %s\n", query.c_str(),
                            meaningHit ? "hit" : "-", keywordHit ? "hit" : "-");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

void synonymSection() {
    std::printf("== synonyms: %zu topics x 100 generated documents; relevant = same topic, without the "
                "query word ==\n",
                topics().size());
    // Fields not set here keep their defaults, which are also what the other two settings use
    // through {}.
    WordVectorTrainer::Thresholds earlier;
    earlier.maximumWords = 2'000'000;
    earlier.maximumDocumentWords = 2'000'000;
    earlier.wordsSeen = 2'000'000;
    earlier.minimumPasses = 5;
    earlier.threads = 1;
    // Neighbouring rows change one thing at a time: the first two differ only in the training
    // thresholds, the last two only in the word weights. A change in hits between two rows can
    // thus be put down to one cause.
    const struct {
        const char* name;
        WordVectorTrainer::Thresholds thresholds;
        bool weighted;
    } settings[] = {{"before: 1 thread, >= 5 passes, words alike", earlier, false},
                    {"current training, words alike", {}, false},
                    {"current training, frequent words weigh less", {}, true}};
    for (const auto& [name, thresholds, weighted] : settings) {
        const SynonymResult r = synonymRun(thresholds, weighted, false);
        std::printf("  %-46s training %5.1f s; hit@10 by meaning: English %d/%d, Chinese %d/%d; by keyword: "
                    "%d/%d\n",
                    name, r.trainingSeconds, r.meaningHits[0], r.queries[0], r.meaningHits[1], r.queries[1],
                    r.keywordHits[0] + r.keywordHits[1], r.queries[0] + r.queries[1]);
    }
}

// --- section 2 -------------------------------------------------------------------------------

struct Question {
    // An expected name is compared with both the hit's file name and its folder. English questions
    // name a file such as zlib.md, Chinese ones a folder such as topic-汽车.
    bool chinese;
    std::string text;
    std::vector<std::string> expected; // file names, any of which answers the question
};

// English questions over the Node.js API documentation, worded as a user would, mostly without
// the module's own name.
std::vector<Question> englishQuestions() {
    // Where two pages cover the subject, either one is accepted, as tls.md or https.md for
    // encrypted connections.
    return {
        {false, "compress data with gzip or deflate", {"zlib.md"}},
        {false, "read a file line by line from a stream", {"readline.md"}},
        {false, "start another program and read its output", {"child_process.md"}},
        {false, "compute a digest or sign data with a private key", {"crypto.md", "webcrypto.md"}},
        {false, "look up the IP address of a host name", {"dns.md"}},
        {false, "send datagrams over UDP sockets", {"dgram.md"}},
        {false, "measure how long an operation takes with high resolution timing", {"perf_hooks.md"}},
        {false, "free memory and number of processors of the operating system", {"os.md"}},
        {false, "secure encrypted connection with certificates", {"tls.md", "https.md"}},
        {false, "run JavaScript in parallel on worker threads", {"worker_threads.md", "cluster.md"}},
        {false, "parse and format web addresses", {"url.md", "querystring.md"}},
        {false, "raw binary data and byte arrays", {"buffer.md"}},
        {false, "interactive shell to evaluate expressions", {"repl.md"}},
        {false, "check that values are equal in tests", {"assert.md", "test.md"}},
    };
}

// A generated Chinese corpus: topics with their own vocabulary, one synonym per topic that
// only the questions use, and the same boilerplate opening most documents, as a weekly
// newsletter's issues or exported notes have.
const char* const chineseBoilerplate =
    "本文来自每周精选周刊，每周五更新。欢迎订阅、转发与投稿，转载请注明出处并保留本段说明。"
    "本期内容由编辑部整理，仅供学习交流使用，如有错误欢迎指正。\n\n";

std::vector<Question> chineseQuestions() {
    // Asks with the rare word and expects the folder named after the common one, so the "topic-"
    // prefix must match the folders writeLibrary creates. The order follows topics(), which makes
    // 轿车 the first question.
    std::vector<Question> questions;
    for (const Topic& topic : topics())
        if (topic.chinese) questions.push_back({true, topic.rare, {"topic-" + topic.common}});
    return questions;
}

// Never writes topic.rare, so these documents can answer a question only by meaning. The common
// word stands in the title and follows words 6, 18, 30, 42 and 54, six times in all, and 15 of the
// 60 drawn words are filler.
std::string chineseTopicDocument(std::mt19937& random, const Topic& topic, std::size_t number) {
    std::uniform_int_distribution<std::size_t> pickContext(0, topic.context.size() - 1);
    std::uniform_int_distribution<std::size_t> pickFiller(0, chineseFiller.size() - 1);
    std::string text = "# " + topic.common + "笔记 " + std::to_string(number) + "\n\n";
    // Three of four documents get the opening. Of the numbers 0 to 39 used for a topic, 10 go
    // without it and 30 share it word for word.
    if (number % 4 != 0) text += chineseBoilerplate;
    for (int i = 0; i < 60; ++i) {
        text += (i % 4 == 1) ? chineseFiller[pickFiller(random)] : topic.context[pickContext(random)];
        if (i % 12 == 5) text += topic.common;
        text += (i % 9 == 8) ? "。" : ((i % 3 == 2) ? "，" : "");
    }
    return text + "\n";
}

std::filesystem::path writeLibrary(const std::filesystem::path& root, std::size_t documents) {
    // Counts the files written so far, so that the filler at the end can bring the total up to the
    // requested number.
    std::size_t written = 0;
    const std::filesystem::path real = "/usr/share/doc/nodejs/api";
    std::error_code error;
    // With the error code, a missing folder yields an empty range instead of an exception, and the
    // benchmark goes on with the Chinese questions alone able to hit.
    for (const auto& entry : std::filesystem::directory_iterator(real, error)) {
        if (entry.path().extension() != ".md") continue;
        std::filesystem::create_directories(root / "nodejs");
        std::filesystem::copy_file(entry.path(), root / "nodejs" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        ++written;
    }
    if (written == 0)
        std::printf("(no Node.js documentation under %s: English questions will miss)\n", real.c_str());
    std::mt19937 random(99);
    for (const Topic& topic : topics()) {
        if (!topic.chinese) continue;
        // Each Chinese topic adds 40 answers and 3 bridging documents, 516 files over the 12
        // topics.
        for (std::size_t i = 0; i < 40; ++i, ++written)
            bench::writeFile(root / ("topic-" + topic.common) / ("note-" + std::to_string(i) + ".md"),
                             chineseTopicDocument(random, topic, i));
        // A few documents elsewhere use both words, so training can learn that they mean the
        // same; they hold the question's word and do not count as answers.
        for (std::size_t i = 0; i < 3; ++i, ++written) {
            // Each bridging text gets three sentences that put both words side by side. The files
            // go to the folder "bridges", which no question expects, so answers() rejects them.
            std::string text = chineseTopicDocument(random, topic, 100 + i);
            for (int k = 0; k < 3; ++k)
                text += topic.rare + "，也就是" + topic.common + "。\n";
            bench::writeFile(root / "bridges" / (topic.common + "-" + std::to_string(i) + ".md"), text);
        }
    }
    bench::CorpusOptions options;
    // The sizes are unsigned, so subtracting without the test would wrap when fewer documents are
    // asked for than are already written. A small N therefore asks for no filler but does not
    // shrink the rest: the Chinese files alone are 516.
    options.documents = documents > written ? documents - written : 0;
    for (const auto& document : bench::generateCorpus(options))
        bench::writeFile(root / "filler" / document.relativePath, document.text);
    return root;
}

// Whether a hit answers the question: its path's file name or its folder is expected.
bool answers(const SearchHit& hit, const Question& question) {
    const std::filesystem::path path = hit.document.path;
    // Only the file name and the folder directly above it are compared, and they must match whole.
    // A file deeper inside an expected folder would not count.
    for (const std::string& expected : question.expected)
        if (path.filename() == expected || path.parent_path().filename() == expected) return true;
    return false;
}

bool meaningFinds(LibraryQueries& queries, const Question& question) {
    const auto hits = queries.semanticSearch(question.text, std::nullopt, 10);
    return std::any_of(hits.begin(), hits.end(),
                       [&](const SearchHit& hit) { return answers(hit, question); });
}

// Declared ahead because librarySection calls it before its definition, and the default argument
// has to stand here. Without an embedder, the queries use whatever openReadOnly sets up.
void evaluate(const std::string& databasePath, const char* name, TextEmbedder* embedder = nullptr);

void librarySection(std::size_t documents, const std::optional<std::filesystem::path>& keep) {
    char pattern[] = "/tmp/quillet-semantic-library-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const std::filesystem::path folder = pattern;
    // A kept data folder lies outside the temporary one and so survives the removal at the end.
    // The generated library itself is always temporary.
    const std::filesystem::path data = keep ? *keep : folder / "data";
    std::filesystem::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // Must follow the setenv above, which is what points the database path away from the user's
    // own data folder. supportFolder() further down relies on the same setting.
    const std::string databasePath = LibraryLocation::defaultDatabasePath();
    const std::filesystem::path root = writeLibrary(folder / "home" / "library", documents);

    LibraryConfiguration configuration;
    configuration.roots = {root.string()};
    configuration.rules = ScanRules::defaultRules();
    configuration.filter = ImportFilter::defaultFilter();
    // Held by pointer so that the service can be destroyed midway, before evaluate opens the
    // database.
    auto service =
        std::make_unique<LibraryService>(databasePath, configuration, (folder / "home").string(), "");
    // Subscribed before start() and scan(), so the end of a very quick scan cannot pass unseen.
    auto events = service->events().subscribe();
    const auto started = std::chrono::steady_clock::now();
    service->start();
    service->scan(ScanMode::full);
    std::optional<std::chrono::steady_clock::time_point> scanEnd;
    std::int64_t scanned = 0;
    // next() can come back without an event after 500 ms, which lets the loop notice the limit of
    // 1800 seconds even if nothing is reported.
    while (!scanEnd && secondsSince(started) < 1800) {
        const auto event = events->next(std::chrono::milliseconds(500));
        if (event && event->kind() == LibraryEvent::Kind::scanFinished) {
            scanEnd = std::chrono::steady_clock::now();
            scanned = event->as<ScanReport>()->inserted;
        }
    }
    if (!scanEnd) return;
    auto queries = LibraryQueries::openReadOnly(databasePath);
    // A new folder this big is held until the user lets it in; the user does so at once here.
    std::vector<std::string> held;
    for (const HeldProject& project : queries->summary().heldProjects)
        held.push_back(project.root);
    if (!held.empty()) service->acceptHeldProjects(held);
    std::printf("== library: %lld documents scanned in %.1f s on %zu cores (load %s) ==\n",
                static_cast<long long>(scanned), std::chrono::duration<double>(*scanEnd - started).count(),
                quillet::availableCores(), quillet::bench::loadAverage().c_str());

    if (!held.empty()) std::printf("(%zu held folders let in at the end of the scan)\n", held.size());
    // The first Chinese question, 轿车. The documents in its expected folder never contain that
    // word, so a hit shows that trained vectors are at work.
    const Question probe = chineseQuestions().front();
    // User and system time of the whole process with all its threads, so it also includes the
    // probing searches made by the loop below.
    const auto cpuSeconds = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuAtScanEnd = cpuSeconds();
    // An empty optional means the event has not happened yet. Each time is set once, counted from
    // the end of the scan, and prints as "never" if the loop gives up first.
    std::optional<LibraryEvent::SemanticProgress> lastShown;
    std::optional<double> trained;
    std::optional<double> firstWorking;
    std::optional<double> allEmbedded;
    bool sawTraining = false;
    auto nextProbe = std::chrono::steady_clock::now();
    while (!allEmbedded && secondsSince(*scanEnd) < 1800) {
        const auto event = events->next(std::chrono::milliseconds(100));
        if (event && event->kind() == LibraryEvent::Kind::semanticProgress) {
            const auto& progress = *event->as<LibraryEvent::SemanticProgress>();
            const bool training = progress.phase == LibraryEvent::SemanticProgress::Phase::training;
            // Prints the first event, each change of phase and each completed count, so steady
            // progress within a phase does not flood the output.
            if (!lastShown || lastShown->phase != progress.phase || progress.done == progress.total) {
                std::printf("  %6.1f s (%6.1f s of CPU): %s %lld/%lld\n", secondsSince(*scanEnd),
                            cpuSeconds() - cpuAtScanEnd, training ? "training" : "embedding",
                            static_cast<long long>(progress.done), static_cast<long long>(progress.total));
                lastShown = progress;
            }
            // Embedding progress reported before any training is ignored here, as a finished count
            // at that point would end the loop too early. Training counts as done when the first
            // embedding event after it arrives, so that time is slightly late rather than early.
            sawTraining = sawTraining || training;
            if (!training && sawTraining && !trained) trained = secondsSince(*scanEnd);
            if (!training && sawTraining && progress.done == progress.total)
                allEmbedded = secondsSince(*scanEnd);
        }
        // Probes at most every 250 ms, though the loop turns faster, because each search takes
        // processor time from the work being measured. The reported time can be late by about that
        // much.
        if (!firstWorking && std::chrono::steady_clock::now() >= nextProbe) {
            nextProbe = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            if (meaningFinds(*queries, probe)) firstWorking = secondsSince(*scanEnd);
        }
    }
    // Cuts after one decimal and does not round: 12.987 becomes "12.987000", the point is at 2,
    // and the first 4 characters give "12.9 s".
    const auto show = [](const std::optional<double>& seconds) {
        return seconds ? std::to_string(*seconds).substr(0, std::to_string(*seconds).find('.') + 2) + " s"
                       : std::string("never");
    };
    std::printf("from the end of the scan: vectors trained %s, first search by meaning that works %s, every "
                "document embedded %s\n",
                show(trained).c_str(), show(firstWorking).c_str(), show(allEmbedded).c_str());

    // The service is stopped and destroyed and the reader closed before the database is evaluated
    // and its folder copied, so nothing still writes to the files meanwhile.
    service->shutdown();
    service.reset();
    queries.reset();
    evaluate(databasePath, "frequent words weigh less (current)");
    // The same vectors with every word alike, as earlier versions embedded, on a copy of the
    // data folder so that a kept one stays as the service left it.
    const std::filesystem::path before = folder / "before";
    // The copy is expected to hold Index.sqlite and WordVectors at its top level, since both are
    // opened there below.
    std::filesystem::copy(LibraryLocation::supportFolder(), before, std::filesystem::copy_options::recursive);
    auto vectors = std::make_shared<WordVectors>(before / "WordVectors");
    // A language may have no trained model, in which case there is no file to change.
    for (const char* language : {"en", "zh-Hans"})
        if (std::filesystem::exists(vectors->trainedModelPath(language)))
            forgetWordCounts(vectors->trainedModelPath(language));
    TextEmbedder alike(vectors);
    const std::string beforeDatabase = (before / "Index.sqlite").string();
    // The stored vectors are remade and the same embedder is handed to evaluate, so that questions
    // and documents are weighted alike. Comparing vectors of two weightings would measure neither.
    embedEverything(beforeDatabase, alike);
    evaluate(beforeDatabase, "every word alike (before)", &alike);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void evaluate(const std::string& databasePath, const char* name, TextEmbedder* embedder) {
    auto queries = LibraryQueries::openReadOnly(databasePath);
    // The queries keep using the caller's embedder, so it has to outlive this function's work.
    if (embedder) queries->useEmbedder(*embedder);
    std::printf("questions, %s:\n", name);
    int meaningHits[2] = {0, 0};
    int keywordHits[2] = {0, 0};
    int counts[2] = {0, 0};
    std::vector<Question> questions = englishQuestions();
    for (Question& question : chineseQuestions())
        questions.push_back(std::move(question));
    // Both searches get the same text and the same limit of ten hits, and one test, answers(),
    // judges both, so the two columns can be compared directly.
    for (const Question& question : questions) {
        const int language = question.chinese ? 1 : 0;
        const bool meaning = meaningFinds(*queries, question);
        const auto keyword =
            queries->search(question.text, std::nullopt, 10, LibraryQueries::Snippets::omitted);
        const bool byKeyword = std::any_of(keyword.begin(), keyword.end(),
                                           [&](const SearchHit& hit) { return answers(hit, question); });
        meaningHits[language] += meaning;
        keywordHits[language] += byKeyword;
        ++counts[language];
        std::printf("  %s %s  %s\n", meaning ? "hit" : " - ", byKeyword ? "hit" : " - ",
                    question.text.c_str());
    }
    std::printf("hit@10 by meaning: English %d/%d, Chinese %d/%d; by keyword: English %d/%d, Chinese %d/%d\n",
                meaningHits[0], counts[0], meaningHits[1], counts[1], keywordHits[0], counts[0],
                keywordHits[1], counts[1]);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t documents = 7000;
    // Left empty, the data folder is made inside the temporary one and goes with it.
    std::optional<std::filesystem::path> keep;
    bool synonyms = true;
    bool library = true;
    // An option that needs a value but comes last fails the i + 1 < argc test and falls through to
    // the usage text with exit code 2, as an unknown argument does.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--documents" && i + 1 < argc)
            documents = static_cast<std::size_t>(std::stoul(argv[++i]));
        else if (argument == "--keep" && i + 1 < argc)
            keep = std::filesystem::absolute(argv[++i]);
        else if (argument == "--skip-synonyms")
            synonyms = false;
        else if (argument == "--skip-library")
            library = false;
        else {
            std::fprintf(stderr, "usage: semantic_bench [--documents N] [--keep DIR] [--skip-synonyms] "
                                 "[--skip-library]\n");
            return 2;
        }
    }
    if (synonyms) synonymSection();
    if (library) librarySection(documents, keep);
    return 0;
}
