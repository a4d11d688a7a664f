// The desktop actions on notes, served on the session bus: object "/cn/ferrow/quillet/Notes",
// interface "cn.ferrow.quillet.Notes", under the application's bus name "cn.ferrow.quillet".
// Notes travel as JSON text (an object with id, title, path, tags, summary; lists as arrays).
//
// The reading methods open a note reader of their own per call, off the main thread, and
// answer later; the writing ones go through the process's one library service on the main
// thread; opening a note hands a "quillet://open?id=N" link to the model. A failure is a D-Bus
// error whose message is the user-facing sentence.
#pragma once

#include "Model/AppModel.hpp"

#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace quillet {

class NoteIntents final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "cn.ferrow.quillet.Notes")

public:
    static constexpr const char* serviceName = "cn.ferrow.quillet";
    static constexpr const char* objectPath = "/cn/ferrow/quillet/Notes";
    static constexpr const char* errorName = "cn.ferrow.quillet.Error";

    // `model` receives the links of OpenNote; it may go away before the object does.
    explicit NoteIntents(AppModel* model, QObject* parent = nullptr);

    // Who takes the bus name: the single-instance claim already did, or this call must (for a
    // process that does not own it through the claim).
    enum class BusName : bool { alreadyOwned, claim };
    // Serves the object on the session bus, taking the name when asked. False without a bus.
    bool registerOnSessionBus(BusName name);

public slots:
    // Each action has exactly one signature on the bus (D-Bus has no overloading): a caller
    // passes every argument, the action's usual values being given below.
    //
    // By meaning or by keyword, at most `limit` (1 to 50; usually true and 10).
    Q_SCRIPTABLE QString SearchNotes(const QString& query, bool semantic, int limit);
    // Changed within the last `days` (1 to 365), at most `limit` (1 to 100; usually 7 and 20).
    Q_SCRIPTABLE QString RecentNotes(int days, int limit);
    // What a note picker asks: notes by identifier (private ones left out), by keyword (at most
    // 20), and the suggestions (changed in the last 7 days, at most 20).
    Q_SCRIPTABLE QString NotesByID(const QStringList& ids);
    Q_SCRIPTABLE QString MatchingNotes(const QString& text);
    Q_SCRIPTABLE QString SuggestedNotes();
    Q_SCRIPTABLE QString GetNoteContent(const QString& id);
    Q_SCRIPTABLE void OpenNote(const QString& id);
    Q_SCRIPTABLE void AddTag(const QString& id, const QString& tag);
    // A note in the folder for new notes; the JSON of the created note. An empty `content`
    // is none: the note is made as a new note without a body is.
    Q_SCRIPTABLE QString CreateNote(const QString& title, const QString& content);

private:
    // Runs `work` off the main thread and answers the pending call with its JSON or its error.
    void answerLater(std::function<QString()> work);
    bool refuseOutside(const char* what, int value, int low, int high);
    void createNote(const QString& title, std::optional<std::string> content);

    QPointer<AppModel> model_;
};

} // namespace quillet
