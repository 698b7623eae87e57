// GLib's headers use "signals" as a member name, which Qt defines as a macro: they come first.
#include <libsecret/secret.h>

#include "platform/keychain/Keychain.h"
#include "support/TestHome.h"

#include <QUuid>
#include <QtConcurrent>

using platform::Keychain;

namespace {

// Matches any schema name, so that the test reads the items by their attributes alone, the way
// another Secret Service client would.
const SecretSchema byAttributes = {
    "any",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::optional<QByteArray> readDirectly(const QString &service, const QString &key)
{
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_sync(
        &byAttributes, nullptr, &error, "service", service.toUtf8().constData(), "key",
        key.toUtf8().constData(), nullptr);
    if (error) {
        qWarning("direct lookup failed: %s", error->message);
        g_error_free(error);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray copy(bytes, qsizetype(length));
    secret_value_unref(value);
    return copy;
}

}  // namespace

class KeychainSecretServiceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qgetenv("VANTOREL_REAL_KEYRING") != "1")
            QSKIP("needs VANTOREL_REAL_KEYRING=1 and an unlocked gnome-keyring in a private D-Bus "
                  "session (see the README's test command)");
    }

    // Removes this run's items, so that a desktop keyring keeps no test litter.
    void cleanupTestCase()
    {
        if (qgetenv("VANTOREL_REAL_KEYRING") != "1")
            return;
        static const SecretSchema byService = {
            "any", SECRET_SCHEMA_DONT_MATCH_NAME,
            {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        GError *error = nullptr;
        secret_password_clear_sync(&byService, nullptr, &error, "service",
                                   m_service.toUtf8().constData(), nullptr);
        if (error) {
            qWarning("could not clear the test items: %s", error->message);
            g_error_free(error);
        }
    }

    void textAndBinaryValuesRoundTrip()
    {
        const Keychain keychain(m_service);
        const QString issuerKey = QStringLiteral("issuer.x-coredata://S/Account/p1");
        QCOMPARE(keychain.text(issuerKey), std::nullopt);

        keychain.setText(issuerKey, QStringLiteral("first"));
        keychain.setText(issuerKey, QStringLiteral("69a6de7f-03e1 Zürich 東京"));
        QCOMPARE(keychain.text(issuerKey), QStringLiteral("69a6de7f-03e1 Zürich 東京"));

        QByteArray blob("-----BEGIN PRIVATE KEY-----\n");
        blob.append('\0').append(char(0xff)).append(char(0x80)).append(QByteArray(4096, 'k'));
        keychain.setData(QStringLiteral("blob.p1"), blob);
        QCOMPARE(keychain.data(QStringLiteral("blob.p1")), blob);

        keychain.setText(QStringLiteral("key.empty"), QString());
        const auto empty = keychain.text(QStringLiteral("key.empty"));
        QVERIFY(empty.has_value());
        QVERIFY(empty->isEmpty());
        keychain.setData(QStringLiteral("blob.empty"), QByteArray());
        QCOMPARE(keychain.data(QStringLiteral("blob.empty")).value_or("missing"), QByteArray());
    }

    // The items are generic passwords under the attributes "service" and "key" and nothing else
    // decides which item is found.
    void itemsCarryServiceAndKeyAttributes()
    {
        const Keychain keychain(m_service);
        const Keychain otherService(m_service + QStringLiteral(".other"));
        keychain.setText(QStringLiteral("key.p2"), QStringLiteral("ABC123"));
        QCOMPARE(readDirectly(m_service, QStringLiteral("key.p2")), QByteArray("ABC123"));
        QCOMPARE(otherService.text(QStringLiteral("key.p2")), std::nullopt);
        QCOMPARE(keychain.text(QStringLiteral("key.p")), std::nullopt);

        otherService.setText(QStringLiteral("key.p2"), QStringLiteral("other"));
        QCOMPARE(keychain.text(QStringLiteral("key.p2")), QStringLiteral("ABC123"));
        QCOMPARE(otherService.text(QStringLiteral("key.p2")), QStringLiteral("other"));
        cleanOtherService(otherService.service());
    }

    void callsFromManyThreads()
    {
        const Keychain keychain(m_service);
        QList<QFuture<QString>> futures;
        for (int t = 0; t < 6; ++t) {
            futures << QtConcurrent::run([&keychain, t]() -> QString {
                for (int i = 0; i < 5; ++i) {
                    const QString key = QStringLiteral("thread%1.%2").arg(t).arg(i);
                    keychain.setData(key, key.toUtf8());
                    if (keychain.data(key) != key.toUtf8())
                        return key;
                }
                return QString();
            });
        }
        for (auto &future : futures)
            QCOMPARE(future.result(), QString());
    }

private:
    static void cleanOtherService(const QString &service)
    {
        secret_password_clear_sync(&byAttributes, nullptr, nullptr, "service",
                                   service.toUtf8().constData(), "key", "key.p2", nullptr);
    }

    // A fresh service per run: earlier runs in the same keyring cannot interfere.
    const QString m_service =
        QStringLiteral("com.Vantorel.Vantorel.Tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

VANTOREL_TEST_MAIN(KeychainSecretServiceTest)
#include "tst_keychain_secret_service.moc"
