/*
 * Drives NoteIntents over a real session bus and checks the replies a separate program would get.
 * A test first prepares the library, then has the fixture claim the bus name with either a live
 * AppModel or null, and then sends each call over a second connection while its own event loop
 * dispatches it. Replies are flattened into an Answer, whose text is mostly JSON that the small
 * helpers unpack. The cases cover the introspected signatures, reading with no index, notes kept
 * out of an excluded folder, and writes that go through the model, including one the database
 * refuses.
 */
#include "Intents/NoteIntents.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "ModelTestSupport.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <map>

namespace quillet::testing {
namespace {

// What a caller on the bus gets back: the text answered, or the error's name and message.
struct Answer {
    // Engaged for a reply that is not a bus error, even one carrying no value, so testing it tells
    // success from failure. The two error strings stay empty on success.
    std::optional<QString> text;
    QString errorName;
    QString error;
};

class NoteIntentsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "runs on a session bus (dbus-run-session)";
    }
    // The object and the name leave the bus before the object behind them is destroyed.
    // NoteIntents was given a raw model pointer, so it also goes before the base fixture is torn
    // down.
    void TearDown() override {
        QDBusConnection::sessionBus().unregisterObject(NoteIntents::objectPath);
        QDBusConnection::sessionBus().unregisterService(NoteIntents::serviceName);
        intents.reset();
        ModelTest::TearDown();
    }
    // A null target serves without a running model, which is enough for introspection and the
    // reading methods. The assertion only leaves this helper, so a failed registration is reported
    // here while the test itself carries on.
    void serve(AppModel* target) {
        intents = std::make_unique<NoteIntents>(target);
        ASSERT_TRUE(intents->registerOnSessionBus(NoteIntents::BusName::claim));
    }
    // Calls through the bus, as another program would, while this thread keeps serving.
    Answer call(const QString& method, const QList<QVariant>& arguments) {
        auto message = QDBusMessage::createMethodCall(NoteIntents::serviceName, NoteIntents::objectPath,
                                                      "cn.ferrow.quillet.Notes", method);
        message.setArguments(arguments);
        // A connection of its own, so the call goes through the bus like another program's.
        auto caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
        // The call has to be asynchronous: the served object lives on this thread, so a blocking
        // call would stop the event loop that must answer it and would simply run into its
        // timeout.
        QDBusPendingCall pending = caller.asyncCall(message, 60000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 60000));
        Answer answer;
        auto reply = pending.reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            answer.errorName = reply.errorName();
            answer.error = reply.errorMessage();
        } else if (!reply.arguments().isEmpty()) {
            answer.text = reply.arguments().first().toString();
        } else {
            // A method that returns nothing has still succeeded, so text is set to an empty string
            // rather than left disengaged.
            answer.text = QString();
        }
        return answer;
    }
    // An error has no text, which parses to an empty array. A test that expects a title to be
    // absent must therefore check separately that the call succeeded.
    static QJsonArray array(const Answer& answer) {
        return QJsonDocument::fromJson(answer.text.value_or("").toUtf8()).array();
    }
    static QStringList titles(const QJsonArray& notes) {
        QStringList found;
        for (const auto& note : notes)
            found << note.toObject()["title"].toString();
        return found;
    }
    // A library with a note under a folder the user excluded from AI.
    void privateLibrary() {
        // Both notes contain 中文, so a search for that word matches either one and only the
        // exclusion can keep the second out.
        writeLibrary({{"notes/中文笔记.md", "# 中文笔记\n\n这是一段中文内容。\n"},
                      {"private/中文秘密.md", "# 中文秘密\n\n这也是中文内容。\n"}});
        Database db(databasePath());
        // The setting is a JSON array of patterns stored as text, written straight into the meta
        // table so that no model has to be running. "~/private" covers private/中文秘密.md under the
        // test's home folder.
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
               {std::string("privacy.excludedPatterns"), std::string("[\"~/private\"]")});
    }

    std::unique_ptr<NoteIntents> intents;
};

// D-Bus has no overloading: two methods of one name make callers such as gdbus warn and pick one.
TEST_F(NoteIntentsTest, EachActionIsOneMethodWithOneSignatureOnTheBus) {
    serve(nullptr);
    auto message = QDBusMessage::createMethodCall(NoteIntents::serviceName, NoteIntents::objectPath,
                                                  "org.freedesktop.DBus.Introspectable", "Introspect");
    auto caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
    QDBusPendingCall pending = caller.asyncCall(message, 60000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 60000));
    ASSERT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage)
        << pending.reply().errorMessage().toStdString();
    QXmlStreamReader xml(pending.reply().arguments().value(0).toString());
    std::map<QString, std::vector<QString>> signatures; // method → the "in" types of each declaration
    bool inNotes = false;
    QString method;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"interface")
            inNotes = xml.attributes().value("name") == u"cn.ferrow.quillet.Notes";
        // Skips the other interfaces in the introspection data, whose methods are not part of the
        // expected table.
        if (!inNotes) continue;
        if (xml.isStartElement() && xml.name() == u"method") {
            method = xml.attributes().value("name").toString();
            // Each declaration gets its own entry, so an overloaded name ends up with two
            // signatures and fails the comparison with a single one below.
            signatures[method].push_back({});
        }
        // An argument without a direction counts as an input, the D-Bus default for methods. The
        // type codes are joined in order: a string, a boolean and an integer give "sbi".
        if (xml.isStartElement() && xml.name() == u"arg" && xml.attributes().value("direction") != u"out")
            signatures[method].back() += xml.attributes().value("type").toString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    const std::map<QString, QString> expected{
        {"SearchNotes", "sbi"}, {"RecentNotes", "ii"},  {"NotesByID", "as"},
        {"MatchingNotes", "s"}, {"SuggestedNotes", ""}, {"GetNoteContent", "s"},
        {"OpenNote", "s"},      {"AddTag", "ss"},       {"CreateNote", "ss"}};
    // The size catches a method missing from the table; the loop catches one that is absent from
    // the bus or declared with other types.
    EXPECT_EQ(signatures.size(), expected.size());
    for (const auto& [name, types] : expected) {
        ASSERT_TRUE(signatures.count(name)) << name.toStdString();
        EXPECT_EQ(signatures[name], std::vector<QString>{types}) << name.toStdString();
    }
}

// Even an empty id list must fail, so a missing index is never mistaken for an empty result.
TEST_F(NoteIntentsTest, WithoutAnIndexTheReadingMethodsFailWithTheReadersSentence) {
    serve(nullptr);
    for (const auto& [method, arguments] :
         std::vector<std::pair<QString, QList<QVariant>>>{{"SearchNotes", {QString("中文"), true, 10}},
                                                          {"RecentNotes", {7, 20}},
                                                          {"GetNoteContent", {QString("1")}},
                                                          {"NotesByID", {QStringList()}}}) {
        auto answer = call(method, arguments);
        EXPECT_FALSE(answer.text) << method.toStdString();
        EXPECT_EQ(answer.error.toStdString(), "还没有索引：请先打开 Quillet 完成第一次扫描")
            << method.toStdString();
    }
}

TEST_F(NoteIntentsTest, SearchesAndLookupsNeverHandOutANoteOfAnExcludedFolder) {
    privateLibrary();
    serve(nullptr);
    auto found = array(call("SearchNotes", {QString("中文"), false, 10}));
    EXPECT_EQ(titles(found), QStringList{"中文笔记"});
    ASSERT_EQ(found.size(), 1);
    auto note = found[0].toObject();
    EXPECT_EQ(note["path"].toString(), "~/notes/中文笔记.md");
    EXPECT_TRUE(note["tags"].isArray());
    EXPECT_EQ(note["summary"].toString(), "");

    // The default asks by meaning; the private note stays out there too.
    auto byMeaning = call("SearchNotes", {QString("中文"), true, 10});
    // Checked first because a failed call would also yield an empty title list and let the next
    // expectation pass.
    ASSERT_TRUE(byMeaning.text) << byMeaning.error.toStdString();
    EXPECT_FALSE(titles(array(byMeaning)).contains("中文秘密"));
    EXPECT_FALSE(titles(array(call("RecentNotes", {7, 20}))).contains("中文秘密"));
    EXPECT_FALSE(titles(array(call("MatchingNotes", {QString("中文")}))).contains("中文秘密"));

    // Asked for by id the private note is left out, the other found.
    Database db(databasePath(), Database::Access::readOnly);
    // The documents table holds absolute paths, hence the home prefix. The result is dereferenced
    // unchecked, so the note must already be indexed.
    auto idOfPath = [&](const std::string& relative) {
        return *db.queryOne("SELECT id FROM documents WHERE path = ?", {home + "/" + relative},
                            [](const Statement::Row& row) { return row.integer(0); });
    };
    auto secret = QString::number(idOfPath("private/中文秘密.md"));
    auto shared = QString::number(idOfPath("notes/中文笔记.md"));
    // Of four ids, the private one and the unknown 999 are dropped without an error, while the
    // repeated one is answered twice, leaving two titles.
    auto byID = array(call("NotesByID", {QStringList{secret, shared, shared, "999"}}));
    EXPECT_EQ(titles(byID), (QStringList{"中文笔记", "中文笔记"}));
    auto content = call("GetNoteContent", {secret});
    EXPECT_TRUE(content.error.startsWith("这篇文档不对外提供（在“不参与 AI”的目录里或疑似含密钥）："));

    // The whole text in one piece: the largest maximum must not overflow the page arithmetic.
    EXPECT_EQ(call("GetNoteContent", {shared}).text, QString("# 中文笔记\n\n这是一段中文内容。\n"));
    EXPECT_EQ(call("GetNoteContent", {QString("999")}).error, QString("没有找到文档：999"));

    // A limit of 51 is refused with the bus's standard error name instead of being quietly
    // reduced.
    auto outOfRange = call("SearchNotes", {QString("中文"), false, 51});
    EXPECT_EQ(outOfRange.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(NoteIntentsTest, WritingMethodsGoThroughTheLibraryAndReportAFailedWrite) {
    privateLibrary();
    launch(makeModel());
    serve(model.get());

    auto created = call("CreateNote", {QString(" 周会 "), QString("第一条")});
    ASSERT_TRUE(created.text) << created.error.toStdString();
    auto note = QJsonDocument::fromJson(created.text->toUtf8()).object();
    EXPECT_EQ(note["title"].toString(), "周会"); // the index's title of the heading
    // The answer abbreviates the home folder to "~"; mid(1) drops that character, so "~/a.md"
    // becomes home + "/a.md".
    auto path = home + note["path"].toString().mid(1).toStdString();
    EXPECT_TRUE(path.starts_with(Preferences::newNoteFolder() + "/")) << path;
    std::ifstream file(path, std::ios::binary);
    // The title goes into the heading untrimmed, so its own spaces follow the one after "#"; only
    // the indexed title above is trimmed. A newline ends the body.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "#  周会 \n\n第一条\n");

    auto id = note["id"].toString();
    auto tagged = call("AddTag", {id, QString("会议")});
    EXPECT_TRUE(tagged.text) << tagged.error.toStdString();
    EXPECT_TRUE(call("AddTag", {QString("x1"), QString("会议")}).text) << "no number: nothing to do";

    // A write the index refuses is an error, not a success.
    {
        Database db(databasePath());
        // The trigger stays in the database and aborts later inserts into document_tags, so the
        // tagging that should succeed has to come before it.
        db.run("CREATE TRIGGER refuse_tags BEFORE INSERT ON document_tags BEGIN SELECT RAISE(ABORT, "
               "'refused'); END");
    }
    auto refused = call("AddTag", {id, QString("另一个")});
    EXPECT_FALSE(refused.text);
    EXPECT_EQ(refused.error.toStdString(), "无法给这篇笔记添加标签。");

    // Opening hands the link to the model, which shows and selects the note.
    call("OpenNote", {id});
    // Lets the model's pending work finish before the reader is inspected; the assertion then
    // guards the dereferences that follow.
    settle();
    ASSERT_TRUE(reader->shown);
    EXPECT_EQ(QString::number(reader->shown->id), id);
    EXPECT_EQ(model->selection(), std::set<std::int64_t>{reader->shown->id});
}

} // namespace
} // namespace quillet::testing
