// The AI key through the real Secret Service (qtkeychain over libsecret to a keyring daemon),
// checked from the other side of the bus: what the desktop's keyring holds and shows.
#include "Support/AIKeychain.hpp"
#include "Support/Eventually.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <gtest/gtest.h>

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stand in QString's own,
// which these macros open if Qt was built with one. Without it a failed comparison would not print
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quillet {
namespace {

constexpr const char* bus = "org.freedesktop.secrets";

// Reads one property with a blocking call. Get returns its value wrapped in a variant, hence the
// two steps of unwrapping. An error reply gives an invalid QVariant, which callers convert to an
// empty list, map or string.
QVariant property(const QString& path, const char* interface, const char* name) {
    QDBusMessage call = QDBusMessage::createMethodCall(bus, path, "org.freedesktop.DBus.Properties", "Get");
    call << QString(interface) << QString(name);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

struct Item {
    QString label;
    QMap<QString, QString> attributes;
};

// Every item of the default collection, as a keyring browser lists them.
std::vector<Item> items() {
    // A local static, so the map type is registered once however often items() is called.
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    (void)registered;
    // Goes through the "default" alias, so the collection's real name does not matter.
    const QVariant paths =
        property("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "Items");
    std::vector<Item> found;
    // The collection lists just object paths; label and attributes take one more call each per
    // item.
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(paths)) {
        Item item;
        item.label = property(path.path(), "org.freedesktop.Secret.Item", "Label").toString();
        item.attributes = qdbus_cast<QMap<QString, QString>>(
            property(path.path(), "org.freedesktop.Secret.Item", "Attributes"));
        found.push_back(item);
    }
    return found;
}

// Gives each item in the default collection the same label, as a user might in a keyring browser.
// The test calls it while there is one item, and sees the result through items().
void relabel(const QString& label) {
    const QVariant paths =
        property("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "Items");
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(paths)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(bus, path.path(), "org.freedesktop.DBus.Properties", "Set");
        // Set expects its value as a D-Bus variant; a bare string would give the call another
        // signature.
        call << QString("org.freedesktop.Secret.Item") << QString("Label")
             << QVariant::fromValue(QDBusVariant(label));
        QDBusConnection::sessionBus().call(call);
    }
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        AIKeychain::useStore(nullptr); // the application's store: the Secret Service
        // The daemon claims its name as it starts; give it a moment.
        auto* names = QDBusConnection::sessionBus().interface();
        ASSERT_NE(names, nullptr) << "no session bus";
        ASSERT_TRUE(testing::eventually([&] { return names->isServiceRegistered(bus).value(); },
                                        std::chrono::seconds(60)))
            << "no keyring daemon on the session bus";
    }
};

// One test walks through save, rename, update, second host and removal, each step building on the
// one before. The item counts are those of the whole default collection, so it must be empty at
// the start.
TEST_F(KeyringTest, TheKeyRoundTripsUnderItsLabelAndAnUpdateKeepsTheLabelTheUserGaveIt) {
    // Blanks and the line break are trimmed before storing. The key belongs to the host: "/v1" and
    // "/chat" find the same one, another host finds none.
    AIKeychain::save("  sk-real-1 \n", "https://api.example.com/v1");
    EXPECT_EQ(AIKeychain::key("https://api.example.com/chat"), "sk-real-1");
    EXPECT_EQ(AIKeychain::key("https://other.example.com"), std::nullopt);

    std::vector<Item> stored = items();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].label, QString("Quillet AI 整理密钥"));
    EXPECT_EQ(stored[0].attributes.value("user"), QString("api.example.com"));
    EXPECT_EQ(stored[0].attributes.value("server"), QString("cn.ferrow.quillet.ai"));

    // The new label stands for a user's own. Saving again must change the secret and leave this
    // label, which a removal followed by a new item would lose.
    relabel("我的模型服务");
    AIKeychain::save("sk-real-2", "https://api.example.com");
    EXPECT_EQ(AIKeychain::key("https://api.example.com"), "sk-real-2");
    stored = items();
    ASSERT_EQ(stored.size(), 1u) << "an update replaces the item, it adds none";
    EXPECT_EQ(stored[0].label, QString("我的模型服务"));

    AIKeychain::save("sk-local", "http://127.0.0.1:8080/v1");
    EXPECT_EQ(items().size(), 2u) << "one item per service host";
    // Saved without a path and removed with one: the host decides here too, and the local
    // service's key stays.
    AIKeychain::remove("https://api.example.com/v1");
    EXPECT_EQ(AIKeychain::key("https://api.example.com"), std::nullopt);
    EXPECT_EQ(AIKeychain::key("http://127.0.0.1:8080"), "sk-local");
    AIKeychain::remove("http://127.0.0.1:8080");
    EXPECT_TRUE(items().empty());
}

} // namespace
} // namespace quillet
