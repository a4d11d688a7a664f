/*
 * Serves the desktop's calls to search, read, open, tag and create notes over D-Bus. A slot that
 * has to wait marks its reply as delayed, copies its arguments into a closure or coroutine and
 * returns at once with an empty value that is not sent. The reading slots go through answerLater,
 * whose work runs in the background and is answered by the reply coroutine. Tagging and creating
 * first obtain the library service, then run the write in the background. The coroutines outlive
 * the slot, so they carry the connection and message with them.
 */
#include "Intents/NoteIntents.hpp"

#include "Intents/NoteQuery.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/CommandURL.hpp"
#include "Reader/AppLink.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LibraryHub.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

QString jsonText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString jsonText(const std::vector<NoteEntity>& entities) {
    QJsonArray array;
    for (const auto& entity : entities)
        array.append(entity.json());
    return jsonText(array);
}

QString jsonText(const NoteEntity& entity) {
    return QString::fromUtf8(QJsonDocument(entity.json()).toJson(QJsonDocument::Compact));
}

// Sends the one answer to a delayed call: the text on success, otherwise the error's message.
// Parameters are taken by value because the coroutine resumes after the slot has returned, when
// references to the slot's arguments would dangle.
QCoro::Task<> reply(QDBusConnection bus, QDBusMessage call, QFuture<Outcome<QString>> pending) {
    auto outcome = co_await pending;
    if (outcome.ok()) {
        bus.send(call.createReply(*outcome.value));
    } else {
        bus.send(call.createErrorReply(NoteIntents::errorName, QString::fromStdString(outcome.error)));
    }
}

// The shared library service; without one the call is answered with the reason and none is given.
QCoro::Task<LibraryHub::ServicePointer> serviceOrErrorReply(QDBusConnection bus, QDBusMessage call) {
    auto obtaining = LibraryHub::service();
    auto obtained = co_await obtaining;
    if (obtained.ok()) co_return *obtained.value;
    // The error goes out here, so a null pointer tells the caller that the call is already
    // answered; it must stop without sending a second reply.
    bus.send(call.createErrorReply(NoteIntents::errorName, QString::fromStdString(obtained.error)));
    co_return LibraryHub::ServicePointer();
}

// An empty title is blank too, since the loop then has nothing to reject. Only spaces and tabs
// count: a title of one space and one tab gives true, a lone newline gives false.
bool isBlankTitle(const QString& title) {
    for (QChar character : title)
        if (character != u' ' && character != u'\t') return false;
    return true;
}

} // namespace

NoteIntents::NoteIntents(AppModel* model, QObject* parent) : QObject(parent), model_(model) {}

bool NoteIntents::registerOnSessionBus(BusName name) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // With alreadyOwned the name is not requested, so a false result then comes from a missing bus
    // or a failed object registration.
    if (name == BusName::claim && !bus.registerService(serviceName)) return false;
    // Only the slots marked Q_SCRIPTABLE become bus methods; a new action without that mark stays
    // unreachable from outside.
    return bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
}

// Call this only from within a slot invoked over D-Bus, because connection() and message()
// describe the call just while it is being delivered.
void NoteIntents::answerLater(std::function<QString()> work) {
    // Without this mark Qt would send the slot's empty return value as the answer as soon as the
    // slot returns.
    setDelayedReply(true);
    auto pending = BackgroundCall::run(std::move(work));
    (void)reply(connection(), message(), std::move(pending));
}

// True means the error has been sent and the slot must return without starting any work. Both
// bounds are allowed: with 1 and 50, a value of 50 passes and 51 is refused.
bool NoteIntents::refuseOutside(const char* what, int value, int low, int high) {
    if (value >= low && value <= high) return false;
    sendErrorReply(QDBusError::InvalidArgs,
                   QStringLiteral("“%1”应在 %2 到 %3 之间").arg(QString::fromUtf8(what)).arg(low).arg(high));
    return true;
}

QString NoteIntents::SearchNotes(const QString& query, bool semantic, int limit) {
    if (refuseOutside("最多几篇", limit, 1, 50)) return {};
    // The closure runs after the slot has returned, so it holds its own copy of the text instead
    // of the reference.
    auto text = query.toStdString();
    answerLater([text, semantic, limit] { return jsonText(NoteQuery::search(text, semantic, limit)); });
    return {};
}

QString NoteIntents::RecentNotes(int days, int limit) {
    // The short-circuit keeps this to one error reply: with days 0 and limit 0, only the days are
    // reported.
    if (refuseOutside("最近几天", days, 1, 365) || refuseOutside("最多几篇", limit, 1, 100)) return {};
    answerLater([days, limit] { return jsonText(NoteQuery::recent(days, limit)); });
    return {};
}

QString NoteIntents::NotesByID(const QStringList& ids) {
    std::vector<std::string> identifiers;
    for (const auto& id : ids)
        identifiers.push_back(id.toStdString());
    // An empty list of ids still gets an answer, the empty array "[]".
    answerLater([identifiers] { return jsonText(NoteQuery::entities(identifiers)); });
    return {};
}

QString NoteIntents::MatchingNotes(const QString& text) {
    auto typed = text.toStdString();
    answerLater([typed] { return jsonText(NoteQuery::entitiesMatching(typed)); });
    return {};
}

QString NoteIntents::SuggestedNotes() {
    answerLater([] { return jsonText(NoteQuery::suggestedEntities()); });
    return {};
}

QString NoteIntents::GetNoteContent(const QString& id) {
    auto identifier = id.toStdString();
    // This answer is the note's text itself, not JSON like those of the other reading slots.
    answerLater([identifier] { return QString::fromStdString(NoteQuery::content(identifier)); });
    return {};
}

void NoteIntents::OpenNote(const QString& id) {
    auto link = AppLink::url("open", {{"id", id.toStdString()}});
    // The pointer clears itself when the model is destroyed, and the link is then dropped. The
    // reply is not delayed, so it reaches the caller without saying whether the note was found.
    if (model_) model_->handle(link);
}

void NoteIntents::AddTag(const QString& id, const QString& tag) {
    auto document = CommandURL::parseInteger(id.toStdString());
    if (!document) return;
    setDelayedReply(true);
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda object, which is gone once
    // this statement ends, while the coroutine still has work to do.
    [](QDBusConnection bus, QDBusMessage call, std::int64_t document, std::string tag) -> QCoro::Task<> {
        auto obtaining = serviceOrErrorReply(bus, call);
        auto service = co_await obtaining;
        if (!service) co_return;
        auto tagging =
            BackgroundCall::run([service, tag, document] { return service->addTag(tag, {document}); });
        auto tagged = co_await tagging;
        if (!tagged.ok() || !*tagged.value) {
            // The service only logs a failed write; the caller must not take it for done.
            bus.send(call.createErrorReply(errorName, QStringLiteral("无法给这篇笔记添加标签。")));
            co_return;
        }
        // AddTag returns nothing, so success is an empty reply; it is sent only after the write
        // has reported success.
        bus.send(call.createReply());
    }(connection(), message(), *document, tag.toStdString());
}

QString NoteIntents::CreateNote(const QString& title, const QString& content) {
    // Empty content becomes no content at all, so no heading is written for it and the service
    // receives no text.
    createNote(title, content.isEmpty() ? std::nullopt : std::optional(content.toStdString()));
    return {};
}

void NoteIntents::createNote(const QString& rawTitle, std::optional<std::string> content) {
    // A title that is not blank is kept as typed, including spaces around it.
    auto title = isBlankTitle(rawTitle) ? std::string("未命名") : rawTitle.toStdString();
    std::optional<std::string> text;
    // Title "Plan" with content "Buy milk" gives the line "# Plan", an empty line, then "Buy milk"
    // and a final newline.
    if (content) text = "# " + title + "\n\n" + *content + "\n";
    auto folder = Preferences::newNoteFolder();
    setDelayedReply(true);
    [](QDBusConnection bus, QDBusMessage call, std::string title, std::string folder,
       std::optional<std::string> text) -> QCoro::Task<> {
        auto obtaining = serviceOrErrorReply(bus, call);
        auto service = co_await obtaining;
        if (!service) co_return;
        auto creating = BackgroundCall::run([service, title, folder, text] {
            auto record = service->createNote(title, folder, text);
            // The new note is read back by its row id, so the answer has the same fields as those
            // of the reading slots. A failure here is reported as an error although the note has
            // already been created.
            return jsonText(NoteQuery::located(std::to_string(record.id)));
        });
        auto replying = reply(bus, call, std::move(creating));
        co_await replying;
    }(connection(), message(), title, folder, text);
}

} // namespace quillet
