// JSON sessions against a real live document: ops in as the page posts them (numbers as JSON
// doubles), replies recorded as the page would receive them.
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Log.hpp"
#include "Platform/Unicode.hpp"
#include "Reader/LiveDocument.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>

namespace quillet {

// Hands commit an edit as it stands, past the clamping that handle gives an op's positions, so a
// test can pass a range that reaches beyond the text.
struct LiveDocumentTestAccess {
    static void commitEdit(LiveDocument& document, LiveEditing::Edit edit, std::int64_t sequence) {
        document.commit(LiveEditing::Result(std::move(edit)), sequence, {}, {0, 0}, std::nullopt, false,
                        false);
    }
};

namespace {

using namespace std::chrono_literals;

// Records the editor's texts; saving is the editor controller's business.
class RecordingEditor final : public EditorControlling {
public:
    DocumentRecord document() const override { return {}; }
    void setDocument(const DocumentRecord&) override {}
    void setLinkIndex(const LinkTargetIndex&) override {}
    void setInitialPlacement(std::optional<TopPlacement>) override {}
    QCoro::Task<> externalFileChanged() override { co_return; }
    std::string text() const override { return texts.empty() ? std::string() : texts.back(); }
    std::string base() const override { return {}; }
    void setText(const std::string& text) override { texts.push_back(text); }
    QCoro::Task<> saveIfNeeded() override { co_return; }
    std::vector<std::string> texts;
};

// Holds one document, the replies it sent and a clock that moves only when a test adds to it.
// Offsets in ops count UTF-16 units, while text() gives UTF-8, so a Chinese character is one step
// in an op and three bytes in the string. The members are public because the case lambdas reach
// them through a LiveDocumentTest&, which protected members would refuse.
class LiveDocumentTest : public ::testing::Test {
public:
    void SetUp() override {
        Logger::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(logMutex);
            if (category == "live") logged.push_back({level, std::string(message)});
        });
    }
    // The sink holds a pointer to this fixture, so it must go before the fixture does.
    void TearDown() override { Logger::setSink({}); }

    // Replaces the document but keeps replies, sequence, clock and log, so a test that opens
    // several texts goes on numbering and has to look at the newest reply.
    LiveDocument& open(const std::string& text, bool editable = true) {
        DocumentRecord record;
        record.id = 7;
        record.path = "/tmp/note.md";
        document = std::make_unique<LiveDocument>(
            record, DocumentWriter::Loaded{text, TextFormat::utf8, "hash"}, editable, RenderOptions());
        document->send = [this](const QVariantMap& reply) {
            replies.push_back(QJsonObject::fromVariantMap(reply));
        };
        document->clock = [this] { return now; };
        return *document;
    }

    // One op as the page posts it, answered by exactly one reply.
    QJsonObject send(QJsonObject op) {
        // Counted up before sending, so sequence names the op just answered; answersSeqOnly relies
        // on that and must be called before the next send.
        op.insert("seq", ++sequence);
        auto before = replies.size();
        document->handle(QJsonDocument(op).toVariant().toMap());
        EXPECT_EQ(replies.size(), before + 1) << QJsonDocument(op).toJson().toStdString();
        return replies.empty() ? QJsonObject() : replies.back();
    }
    // The clock moves before the op. The default 300 ms is well inside the two seconds that join
    // typing into one undo step, so a test that wants a new step must pass a longer pause or type
    // differently.
    QJsonObject type(const QString& text, int at, std::chrono::milliseconds after = 300ms) {
        now += after;
        return send({{"op", "insert"}, {"text", text}, {"from", at}, {"to", at}});
    }
    std::string text() const { return QString::fromStdU16String(document->text()).toStdString(); }
    // The reply to the op was {"seq": n} and nothing else.
    bool answersSeqOnly(const QJsonObject& reply) const { return reply == QJsonObject{{"seq", sequence}}; }
    static QStringList keys(const QJsonObject& reply) {
        auto names = reply.keys();
        names.sort();
        return names;
    }

    std::unique_ptr<LiveDocument> document;
    std::vector<QJsonObject> replies;
    std::chrono::steady_clock::time_point now{};
    int sequence = 0;
    std::mutex logMutex;
    std::vector<std::pair<LogLevel, std::string>> logged;
};

TEST_F(LiveDocumentTest, ReadOnlyDocumentAnswersEveryOpWithItsSeqOnly) {
    open("# 标题\n\n正文\n", false);
    for (const char* name : {"insert", "delete", "newline", "format", "undo", "replace", "task", "link"}) {
        auto reply = send({{"op", name}, {"text", "x"}, {"from", 0}, {"to", 2}, {"style", "strong"}});
        EXPECT_TRUE(answersSeqOnly(reply)) << name;
    }
    EXPECT_EQ(text(), "# 标题\n\n正文\n");
    // An editable document answers an op without a name, or with a mistyped one, the same way;
    // an empty message gets an empty reply.
    open("正文\n");
    EXPECT_TRUE(answersSeqOnly(send({{"from", 1}})));
    EXPECT_TRUE(answersSeqOnly(send({{"op", 3}})));
    EXPECT_TRUE(answersSeqOnly(send({{"op", "sing"}})));
    // Called directly, because send would add a seq and the message would not be empty.
    document->handle({});
    EXPECT_EQ(replies.back(), QJsonObject());
}

TEST_F(LiveDocumentTest, SelectionIsClampedToTheText) {
    struct Case {
        QJsonObject op;
        int editFrom, editTo;
    };
    // The text has 5 units, so from 99 and to 120 both become 5. A to below from is raised to it,
    // as 1 becomes 3, and a missing to counts as from. A negative, mistyped or fractional from
    // becomes 0 instead of being rounded or refused.
    const Case cases[] = {
        {{{"op", "replace"}, {"text", "X"}, {"from", 99}, {"to", 120}}, 5, 5}, // from beyond the end
        {{{"op", "replace"}, {"text", "X"}, {"from", 3}, {"to", 1}}, 3, 3},    // to before from
        {{{"op", "replace"}, {"text", "X"}, {"from", 2}}, 2, 2},               // no to
        {{{"op", "replace"}, {"text", "X"}, {"from", -4}, {"to", 2}}, 0, 2},
        {{{"op", "replace"}, {"text", "X"}, {"from", "1"}, {"to", 2}}, 0, 2}, // mistyped from: 0
        {{{"op", "replace"}, {"text", "X"}, {"from", 1.5}, {"to", 2}}, 0, 2}, // not a whole number
    };
    for (const auto& c : cases) {
        open("abcd\n");
        auto reply = send(c.op);
        auto edit = reply.value("edit").toObject();
        EXPECT_EQ(edit.value("from").toInt(), c.editFrom) << QJsonDocument(c.op).toJson().toStdString();
        EXPECT_EQ(edit.value("to").toInt(), c.editTo) << QJsonDocument(c.op).toJson().toStdString();
    }
}

// The pause is measured from the last key, not from the start of the step: c comes 3.8 s after a,
// yet only 1.9 s after b, so all three are one step.
TEST_F(LiveDocumentTest, TypingWithinTwoSecondsIsOneUndoStep) {
    open("开头\n");
    type("a", 2);
    type("b", 3, 1900ms);
    type("c", 4, 1900ms);
    EXPECT_EQ(text(), "开头abc\n");
    EXPECT_EQ(document->undoCount(), 1u);
    auto undone = send({{"op", "undo"}});
    EXPECT_EQ(text(), "开头\n");
    // The edit is given in the text before the undo: abc stands at 2 to 5 and is replaced by
    // nothing. The caret goes back to 2, where the typing began.
    EXPECT_EQ(undone.value("edit").toObject(), (QJsonObject{{"from", 2}, {"to", 5}, {"text", ""}}));
    EXPECT_EQ(undone.value("selection").toObject(),
              (QJsonObject{{"from", 2}, {"to", 2}, {"phantom", false}}));
    EXPECT_EQ(document->redoCount(), 1u);
    send({{"op", "redo"}});
    EXPECT_EQ(text(), "开头abc\n");
}

TEST_F(LiveDocumentTest, WhatStartsANewUndoStep) {
    struct Case {
        const char* what;
        std::function<void(LiveDocumentTest&)> second; // after typing "a" at 2 in "开头\n"
    };
    // After the first case, each second op comes at most 300 ms after the a, so time cannot be
    // what splits the steps. A pause of exactly 2 s already splits, where 1.9 s in the test above
    // did not.
    const Case cases[] = {
        {"a pause of 2 s", [](LiveDocumentTest& t) { t.type("b", 3, 2000ms); }},
        {"two characters at once", [](LiveDocumentTest& t) { t.type("bc", 3); }},
        {"typing elsewhere", [](LiveDocumentTest& t) { t.type("b", 0); }},
        {"a typed line break", [](LiveDocumentTest& t) { t.type("\n", 3); }},
        {"Shift-Enter",
         [](LiveDocumentTest& t) {
             t.send({{"op", "lineBreak"}, {"from", 3}});
         }},
        {"typing over a selection",
         [](LiveDocumentTest& t) {
             t.send({{"op", "insert"}, {"text", "b"}, {"from", 2}, {"to", 3}});
         }},
    };
    for (const auto& c : cases) {
        open("开头\n");
        type("a", 2);
        c.second(*this);
        EXPECT_EQ(document->undoCount(), 2u) << c.what;
    }
    // An op that changes nothing neither starts nor ends the running step.
    open("开头\n");
    type("a", 2);
    // Neither the indent of a plain paragraph nor the unknown op changes the text; b then comes
    // 300 ms after a and still joins it.
    send({{"op", "indent"}, {"from", 3}});
    send({{"op", "sing"}});
    type("b", 3);
    EXPECT_EQ(document->undoCount(), 1u);
    // An emoji is one character of two units.
    open("开头\n");
    // Fills units 2 and 3, so x goes in at 4. Counted in units it would be two characters at once
    // and would not join with x.
    type("😀", 2);
    type("x", 4);
    EXPECT_EQ(document->undoCount(), 1u);
    EXPECT_EQ(text(), "开头😀x\n");
}

TEST_F(LiveDocumentTest, HistoryKeepsFiveHundredStepsAndANewEditEndsRedo) {
    open("0\n");
    EXPECT_TRUE(answersSeqOnly(send({{"op", "undo"}})));
    EXPECT_TRUE(answersSeqOnly(send({{"op", "redo"}})));
    // A replace takes a step of its own even with the clock standing still. The end of the range
    // is a byte offset, which equals the unit offset here because the digits are ASCII.
    for (int step = 1; step <= 501; ++step)
        send({{"op", "replace"},
              {"text", QString::number(step)},
              {"from", 0},
              {"to", static_cast<int>(text().find('\n'))}});
    EXPECT_EQ(text(), "501\n");
    EXPECT_EQ(document->undoCount(), 500u);
    for (int step = 0; step < 500; ++step)
        send({{"op", "undo"}});
    // The first step went: the oldest text left is the one after it.
    EXPECT_EQ(text(), "1\n");
    EXPECT_TRUE(answersSeqOnly(send({{"op", "undo"}})));
    EXPECT_EQ(document->redoCount(), 500u);
    // Two redos lead from 1 to 3 and leave 498 steps ahead; the typed x then drops them all.
    send({{"op", "redo"}});
    send({{"op", "redo"}});
    EXPECT_EQ(text(), "3\n");
    type("x", 1);
    EXPECT_EQ(document->redoCount(), 0u);
    EXPECT_TRUE(answersSeqOnly(send({{"op", "redo"}})));
    EXPECT_EQ(text(), "3x\n");
}

TEST_F(LiveDocumentTest, UndoOfALongDocumentKeepsEditsNotCopies) {
    std::string paragraph = "这是一段用来撑大文档的中文文字，里面有 **粗体** 和 `code`。\n\n";
    std::string big;
    // One UTF-16 unit takes at most three bytes of UTF-8, so 60,000 bytes are at least 20,000
    // units: a single copy of the text in the history would already break the limit checked below.
    while (big.size() < 60'000)
        big += paragraph;
    open(big);
    auto length = static_cast<int>(document->text().size());
    for (int step = 0; step < 500; ++step) {
        // Spreads the edits over the text the same way in each run. The remainder by length - 10
        // keeps at + 1 inside the text, whose length stays the same as one unit replaces one.
        int at = (step * 7919) % (length - 10);
        send({{"op", "replace"}, {"text", "改"}, {"from", at}, {"to", at + 1}});
    }
    EXPECT_EQ(document->undoCount(), 500u);
    // Keeping both the old and the new unit of each of the 500 steps would make 1000, so the limit
    // allows less than two units a step.
    EXPECT_LT(document->historyUnits(), 1000u);
    for (int step = 0; step < 500; ++step)
        send({{"op", "undo"}});
    EXPECT_EQ(text(), big);
}

TEST_F(LiveDocumentTest, FormatAtACaretLeavesTheStylePendingOutsideCode) {
    // A caret between two words: no word to format, so the style waits for the typing.
    open("段落 —— 文字\n\n```\ncode\n```\n");
    // Offset 4 lies between the two dashes. The reply names the style and carries no edit or
    // patch, as the text has not changed.
    auto waiting = send({{"op", "format"}, {"style", "strong"}, {"from", 4}});
    EXPECT_EQ(waiting, (QJsonObject{{"seq", sequence}, {"pending", "strong"}}));
    // The word code fills 14 to 18, so offset 15 is in a word, but inside the fence the style is
    // neither applied nor left pending.
    EXPECT_TRUE(answersSeqOnly(send({{"op", "format"}, {"style", "strong"}, {"from", 15}})));
    // A caret in a word formats the word.
    send({{"op", "format"}, {"style", "emphasis"}, {"from", 1}});
    EXPECT_EQ(text(), "*段落* —— 文字\n\n```\ncode\n```\n");
    open("段落文字\n\n```\ncode\n```\n");
    // A block style is never pending; nor is a link without its address.
    EXPECT_TRUE(answersSeqOnly(send({{"op", "format"}, {"style", "link"}, {"from", 2}})));
    EXPECT_TRUE(answersSeqOnly(send({{"op", "format"}, {"style", "title"}, {"from", 2}})));
    auto heading = send({{"op", "format"}, {"style", "h2"}, {"from", 2}});
    EXPECT_EQ(text(), "## 段落文字\n\n```\ncode\n```\n");
    EXPECT_TRUE(heading.contains("patch"));
    // The offsets count the new heading prefix of 3 units: the first two characters, at 0 to 2
    // before, now stand at 3 to 5.
    auto bold = send({{"op", "format"}, {"style", "strong"}, {"from", 3}, {"to", 5}});
    EXPECT_EQ(text(), "## **段落**文字\n\n```\ncode\n```\n");
    EXPECT_TRUE(bold.contains("selection"));
}

TEST_F(LiveDocumentTest, LinkReplacesTheOpenQueryThroughClosingBrackets) {
    open("见 [[me]] 吧\n");
    // The query opens at 2 and the caret is at 6, but the range runs to 8 so that the old closing
    // brackets go too; otherwise the link would end in four. The new text is 11 units long, which
    // puts the caret at 2 + 11 = 13.
    auto reply = send({{"op", "link"}, {"text", "[[Meeting]]"}, {"from", 6}});
    EXPECT_EQ(text(), "见 [[Meeting]] 吧\n");
    EXPECT_EQ(reply.value("edit").toObject(), (QJsonObject{{"from", 2}, {"to", 8}, {"text", "[[Meeting]]"}}));
    EXPECT_EQ(reply.value("selection").toObject(),
              (QJsonObject{{"from", 13}, {"to", 13}, {"phantom", false}}));

    open("见 [[me\n");
    send({{"op", "link"}, {"text", "[[Meeting]]"}, {"from", 6}});
    EXPECT_EQ(text(), "见 [[Meeting]]\n");
    // No open query, a selection, or no text: nothing happens.
    open("见 me\n");
    EXPECT_TRUE(answersSeqOnly(send({{"op", "link"}, {"text", "[[x]]"}, {"from", 4}})));
    open("见 [[me\n");
    EXPECT_TRUE(answersSeqOnly(send({{"op", "link"}, {"text", "[[x]]"}, {"from", 4}, {"to", 6}})));
    EXPECT_TRUE(answersSeqOnly(send({{"op", "link"}, {"from", 6}})));
}

TEST_F(LiveDocumentTest, ReplaceAndTaskRepliesCarryTheEditButNoSelection) {
    open("- [ ] 买菜\n- [ ] 做饭\n");
    // Offset 3 is the blank between the brackets. Swapping it for an x keeps the length, so the
    // second item still fills 9 to 17 for the replace below.
    auto task = send({{"op", "task"}, {"at", 3}});
    EXPECT_EQ(text(), "- [x] 买菜\n- [ ] 做饭\n");
    EXPECT_EQ(keys(task), (QStringList{"edit", "patch", "seq"}));
    auto replaced = send({{"op", "replace"}, {"text", "- [ ] 洗碗"}, {"from", 9}, {"to", 17}});
    EXPECT_EQ(text(), "- [x] 买菜\n- [ ] 洗碗\n");
    EXPECT_EQ(keys(replaced), (QStringList{"edit", "patch", "seq"}));
    // The patch replaces only the list it changed, with five-key block objects.
    auto patch = replaced.value("patch").toObject();
    ASSERT_EQ(patch.value("blocks").toArray().size(), 1);
    auto block = patch.value("blocks").toArray().first().toObject();
    EXPECT_EQ(keys(block), (QStringList{"e", "h", "k", "l", "s"}));
    EXPECT_EQ(block.value("k").toString(), "list");
}

TEST_F(LiveDocumentTest, ReloadSendsOnlyAChangeAndClearsTheHistory) {
    open("一\n");
    type("x", 1);
    auto sent = replies.size();
    // The same text as the document already holds, typed letter included, so nothing is sent and
    // the undo step survives.
    document->reload("一x\n", std::nullopt);
    EXPECT_EQ(replies.size(), sent);
    EXPECT_EQ(document->undoCount(), 1u);

    document->reload("一x\n\n二\n", DocumentWriter::Loaded{"一x\n\n二\n", TextFormat::utf8, "new"});
    ASSERT_EQ(replies.size(), sent + 1);
    // No op asked for this, so the reply has no seq. The edit is cut down to what differs: the
    // first 3 units are kept and the rest goes in at 3.
    EXPECT_EQ(keys(replies.back()), (QStringList{"edit", "patch"}));
    EXPECT_EQ(replies.back().value("edit").toObject(),
              (QJsonObject{{"from", 3}, {"to", 3}, {"text", "\n二\n"}}));
    EXPECT_EQ(document->undoCount(), 0u);
    EXPECT_EQ(document->loaded().hash, "new");
    // A change the blocks do not show still sends its (empty) patch.
    document->reload("一x\n\n二\n\n", std::nullopt);
    EXPECT_EQ(keys(replies.back()), (QStringList{"edit", "patch"}));
}

TEST_F(LiveDocumentTest, AnEditBeyondTheTextResynchronisesThePage) {
    open("短\n");
    LiveDocumentTestAccess::commitEdit(*document, {{1, 5}, u"x", {2, 0}}, 42);
    ASSERT_FALSE(replies.empty());
    // The text has 2 units and the edit reaches to 5, so the reply carries the full text and
    // blocks in place of an edit and a patch, under the sequence number handed to commit.
    EXPECT_EQ(keys(replies.back()), (QStringList{"reset", "seq"}));
    EXPECT_EQ(replies.back().value("seq").toInt(), 42);
    auto reset = replies.back().value("reset").toObject();
    EXPECT_EQ(keys(reset), (QStringList{"blocks", "editable", "text"}));
    EXPECT_EQ(reset.value("text").toString(), "短\n");
    EXPECT_EQ(document->undoCount(), 0u);
    // Held to the end of the test. The sink takes the same lock for a message of any category, and
    // std::mutex is not recursive, so nothing after this line may log from this thread.
    std::lock_guard lock(logMutex);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(),
              (std::pair<LogLevel, std::string>{LogLevel::error, "编辑范围超出文档，重新同步"}));
}

TEST_F(LiveDocumentTest, ResyncAndLoadPayload) {
    open("---\ntitle: 笔记\n---\n\n# 中文\n\n- 一\n- 二\n");
    document->resync(std::nullopt);
    EXPECT_EQ(keys(replies.back()), (QStringList{"reset"}));
    auto payload = QJsonObject::fromVariantMap(document->loadPayload());
    EXPECT_EQ(payload.value("editable").toBool(), true);
    QStringList kinds;
    for (const auto& block : payload.value("blocks").toArray())
        kinds << block.toObject().value("k").toString();
    EXPECT_EQ(kinds, (QStringList{"atom", "h", "list"}));
    auto heading = payload.value("blocks").toArray()[1].toObject();
    EXPECT_EQ(heading.value("s").toInt(), 19);
    EXPECT_EQ(heading.value("e").toInt(), 23);
    EXPECT_EQ(heading.value("l").toInt(), 5);
}

TEST_F(LiveDocumentTest, LinkQueryOnlyInEditableTextOutsideCode) {
    open("见 [[me\n\n```\n[[me\n```\n");
    auto found = document->linkQuery(6);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->open, 2u);
    EXPECT_EQ(found->query, "me");
    // A dismissed query is known by the offset of its first bracket and stays silent while the
    // caret is in it. linkQuery also updates this field: asked at a place without a query, it
    // clears it, as the check in the fenced block shows.
    document->dismissedLinkOpen = 2;
    EXPECT_FALSE(document->linkQuery(6));
    EXPECT_EQ(document->dismissedLinkOpen, 2); // kept while the caret stays in the query
    document->dismissedLinkOpen = 2;
    EXPECT_FALSE(document->linkQuery(17)); // inside the fenced block
    EXPECT_FALSE(document->dismissedLinkOpen);
    open("见 [[me\n", false);
    EXPECT_FALSE(document->linkQuery(6));
}

TEST_F(LiveDocumentTest, EditsReachTheEditorAndTheLinkQueryIsTold) {
    open("见 [[m\n");
    auto editor = std::make_shared<RecordingEditor>();
    int made = 0;
    // Called at the first edit, and the editor is then kept: two typed letters make only one.
    document->makeEditor = [&] {
        ++made;
        return editor;
    };
    std::vector<std::optional<LinkTrigger::Open>> queries;
    document->onLinkQuery = [&](const std::optional<LinkTrigger::Open>& open) { queries.push_back(open); };
    type("e", 5);
    type("x", 6);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(editor->texts, (std::vector<std::string>{"见 [[me\n", "见 [[mex\n"}));
    ASSERT_EQ(queries.size(), 2u);
    ASSERT_TRUE(queries.back());
    EXPECT_EQ(queries.back()->query, "mex");
    // The two letters are one undo step, so a single undo takes both back, and the editor is
    // handed the result just as it is after typing.
    send({{"op", "undo"}});
    EXPECT_EQ(editor->texts.back(), "见 [[m\n");
}

// Each op renders only the blocks around its edit and updates the editor's UTF-8 copy in place:
// after typing (Chinese, an emoji), Enter, deleting across blocks, undo and redo, both must be
// what the whole text gives.
TEST_F(LiveDocumentTest, EveryOpLeavesTheRenderAndTheEditorsTextAsTheWholeTextGives) {
    std::string note = "# 标题\n\n";
    for (int i = 0; i < 40; ++i)
        note += "第" + std::to_string(i) + "段，有 **粗体** 和 😀。\n\n- 项目\n- 另一项\n\n";
    open(note);
    auto editor = std::make_shared<RecordingEditor>();
    document->makeEditor = [&] { return editor; };
    // The order matters: the first undo takes out the three backticks, the second brings back the
    // deleted range and the redo deletes it again. The last op puts a letter before the heading
    // mark at the very start, so that the first block stops being a heading.
    const QJsonObject ops[] = {
        {{"op", "insert"}, {"text", "字"}, {"from", 10}, {"to", 10}},
        {{"op", "insert"}, {"text", "😁"}, {"from", 40}, {"to", 40}},
        {{"op", "newline"}, {"from", 60}, {"to", 60}},
        {{"op", "delete"}, {"from", 30}, {"to", 90}},
        {{"op", "insert"}, {"text", "```"}, {"from", 200}, {"to", 200}},
        {{"op", "undo"}},
        {{"op", "undo"}},
        {{"op", "redo"}},
        {{"op", "insert"}, {"text", "x"}, {"from", 0}, {"to", 0}},
    };
    for (const QJsonObject& op : ops) {
        // Longer than two seconds, so that no op joins the step before it and each undo takes back
        // one op only.
        now += 3s;
        send(op);
        // Converted afresh from the document's UTF-16 text, so it does not depend on the copy
        // updated in place; the full render below starts from it too.
        const std::string whole = unicode::toUTF8(document->text());
        ASSERT_FALSE(editor->texts.empty());
        EXPECT_EQ(editor->texts.back(), whole) << QJsonDocument(op).toJson().toStdString();
        EXPECT_EQ(document->rendering(), MarkdownRenderer::renderLive(whole, RenderOptions()))
            << QJsonDocument(op).toJson().toStdString();
    }
}

TEST_F(LiveDocumentTest, InsertWithRefreshAndNoTextRendersAgain) {
    open("一\n\n二\n");
    auto reply = send({{"op", "insert"}, {"text", ""}, {"from", 1}, {"refresh", QJsonArray{0}}});
    // The text stays the same, so there is no edit; refresh alone brings the patch, which holds
    // one block although the document has two.
    EXPECT_EQ(keys(reply), (QStringList{"patch", "selection", "seq"}));
    EXPECT_EQ(reply.value("patch").toObject().value("blocks").toArray().size(), 1);
}

// A space typed at the end of a container's last line is dropped by the parser, yet the caret
// stands after it: it must stay in the same container, so that the next letter joins the text
// there instead of starting a paragraph of its own.
TEST_F(LiveDocumentTest, ASpaceTypedAtALinesEndKeepsTheCaretInItsContainer) {
    struct Case {
        const char* name;
        std::string text;
        std::string at; // the caret goes right after the first occurrence of this
        std::string expected;
    };
    const std::string table = "| 名称 | 值 |\n| --- | --- |\n| 甲 | 1 |\n";
    const Case cases[] = {
        {"paragraph", "请点击保存。OK\n", "OK", "请点击保存。OK AB\n"},
        {"paragraph at the end of the text", "请点击保存。OK", "OK", "请点击保存。OK AB"},
        {"paragraph with CRLF line ends", "请点击保存。OK\r\n\r\n下一段\r\n", "OK",
         "请点击保存。OK AB\r\n\r\n下一段\r\n"},
        {"paragraph's last line", "第一行\n第二行\n\n下一段\n", "第二行", "第一行\n第二行 AB\n\n下一段\n"},
        {"paragraph ending in emphasis", "一段 **粗体**\n", "**粗体**", "一段 **粗体** AB\n"},
        {"heading", "# 标题\n\n正文\n", "标题", "# 标题 AB\n\n正文\n"},
        {"heading with a closing sequence", "## 标题 ##\n", "标题", "## 标题 AB ##\n"},
        {"setext heading", "标题\n===\n", "标题", "标题 AB\n===\n"},
        {"list item", "- 一\n- 二\n", "一", "- 一 AB\n- 二\n"},
        {"list item with CRLF line ends", "- 一\r\n- 二\r\n", "一", "- 一 AB\r\n- 二\r\n"},
        {"loose list item", "1. 一\n\n2. 二\n", "二", "1. 一\n\n2. 二 AB\n"},
        {"task item", "- [ ] 待办\n", "待办", "- [ ] 待办 AB\n"},
        {"quote", "> 引用\n", "引用", "> 引用 AB\n"},
        {"alert", "> [!NOTE]\n> 提示\n", "提示", "> [!NOTE]\n> 提示 AB\n"},
        {"table cell", table, "甲", "| 名称 | 值 |\n| --- | --- |\n| 甲 AB | 1 |\n"},
        {"table head cell", table, "名称", "| 名称 AB | 值 |\n| --- | --- |\n| 甲 | 1 |\n"},
        {"last cell without a closing pipe", "a | b\n--|--\n1 | 2\n", "2", "a | b\n--|--\n1 | 2 AB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.text);
        const auto utf16 = unicode::toUTF16(c.text);
        // The end of the marker in UTF-16 units: in the first case OK is found at 6 and is 2 long,
        // so the caret goes to 8. A marker that includes closing asterisks puts the caret behind
        // the emphasis.
        const auto at = static_cast<int>(utf16.find(unicode::toUTF16(c.at)) + unicode::toUTF16(c.at).size());
        const auto container = document->rendering().layout.container(at);
        ASSERT_TRUE(container.has_value());
        // Taken before typing, since an op renders anew. A container is named by its index, so an
        // equal index means the same container only while the count is unchanged.
        const auto containers = document->rendering().layout.containers.size();

        auto reply = type(" ", at);
        EXPECT_EQ(reply.value("selection").toObject(),
                  (QJsonObject{{"from", at + 1}, {"to", at + 1}, {"phantom", false}}));
        // The caret after the space is in the same container, at its end, and the page is told
        // where it stands in the text it shows.
        const auto& layout = document->rendering().layout;
        EXPECT_EQ(layout.containers.size(), containers);
        EXPECT_EQ(layout.container(at + 1), container);
        // With another count the index could point past the end. The failure is already recorded,
        // so the loop goes on with the next case.
        if (layout.containers.size() != containers) continue;
        EXPECT_EQ(layout.containers[*container].range.upperBound, at + 1);
        EXPECT_TRUE(
            layout.blocks[static_cast<std::size_t>(layout.containers[*container].block)].range.holds(at + 1));

        // Renders again, so the last check asks for the layout anew instead of using the reference
        // taken above.
        type("A", at + 1);
        reply = type("B", at + 2);
        EXPECT_EQ(text(), c.expected);
        EXPECT_EQ(reply.value("selection").toObject(),
                  (QJsonObject{{"from", at + 3}, {"to", at + 3}, {"phantom", false}}));
        EXPECT_EQ(document->rendering().layout.containers.size(), containers);
    }
}

// Only what a caret can reach is kept: blanks before a table's pipe that only set it off, and
// those the read-only page shows, stay as they were.
TEST_F(LiveDocumentTest, TrailingBlanksAreKeptOnlyInTheLivePage) {
    open("正文  \n\n| 甲 | 乙 |\n| --- | --- |\n");
    const auto& blocks = document->rendering().blocks;
    ASSERT_EQ(blocks.size(), 2u);
    // The two blanks before the line break end up in a span inside the paragraph, which gives the
    // caret a place to stand.
    EXPECT_NE(blocks[0].html.find(">正文<span class=\"qlt-blanks\">  </span></p>"), std::string::npos)
        << blocks[0].html;
    EXPECT_EQ(blocks[1].html.find("qlt-blanks"), std::string::npos) << blocks[1].html;
    const auto page = MarkdownRenderer::render("正文  \n\n| 甲 | 乙 |\n| --- | --- |\n", RenderOptions());
    EXPECT_EQ(page.html.find("qlt-blanks"), std::string::npos);
}

} // namespace
} // namespace quillet
