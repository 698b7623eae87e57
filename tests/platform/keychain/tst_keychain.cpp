#include "platform/keychain/Keychain.h"
#include "support/TestHome.h"

#include <QtConcurrent>

using platform::Error;
using platform::Keychain;
namespace KeychainError = platform::KeychainError;

class KeychainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Keychain::useInMemoryBackendForTesting(); }
    void init() { Keychain::resetInMemoryBackendForTesting(); }

    void missingItemIsEmptyNotAnError()
    {
        const Keychain keychain(QStringLiteral("com.Vantorel.Vantorel"));
        QCOMPARE(keychain.text(QStringLiteral("issuer.none")), std::nullopt);
        QCOMPARE(keychain.data(QStringLiteral("blob.none")), std::nullopt);
    }

    void valuesRoundTripAndAreReplaced()
    {
        const Keychain keychain(QStringLiteral("com.Vantorel.Vantorel"));
        const QString key = QStringLiteral("issuer.x-coredata://A/Account/p1");
        keychain.setText(key, QStringLiteral("69a6de7f-03e1-47e3-e053-5b8c7c11a4d1"));
        keychain.setText(key, QStringLiteral("Zürich 東京 🙂"));
        QCOMPARE(keychain.text(key), QStringLiteral("Zürich 東京 🙂"));

        QByteArray blob("-----BEGIN PRIVATE KEY-----\n");
        blob.append('\0').append(char(0xff)).append(QByteArray(70000, 'k'));
        keychain.setData(QStringLiteral("blob.x"), blob);
        QCOMPARE(keychain.data(QStringLiteral("blob.x")), blob);
        keychain.setData(QStringLiteral("blob.x"), QByteArray("short"));
        QCOMPARE(keychain.data(QStringLiteral("blob.x")), QByteArray("short"));
    }

    // Emptied key fields are stored as empty values; they must not read back as missing.
    void emptyValuesArePresent()
    {
        const Keychain keychain(QStringLiteral("com.Vantorel.Vantorel"));
        keychain.setText(QStringLiteral("key.e"), QString());
        keychain.setData(QStringLiteral("blob.e"), QByteArray());
        const auto text = keychain.text(QStringLiteral("key.e"));
        QVERIFY(text.has_value());
        QVERIFY(text->isEmpty());
        const auto data = keychain.data(QStringLiteral("blob.e"));
        QVERIFY(data.has_value());
        QCOMPARE(data->size(), 0);
    }

    void servicesAndKeysAreSeparate()
    {
        const Keychain ours(QStringLiteral("com.Vantorel.Vantorel"));
        const Keychain other(QStringLiteral("com.example.Other"));
        ours.setText(QStringLiteral("key.1"), QStringLiteral("ours"));
        other.setText(QStringLiteral("key.1"), QStringLiteral("theirs"));
        QCOMPARE(ours.text(QStringLiteral("key.1")), QStringLiteral("ours"));
        QCOMPARE(other.text(QStringLiteral("key.1")), QStringLiteral("theirs"));
        QCOMPARE(ours.text(QStringLiteral("key.10")), std::nullopt);
        QCOMPARE(ours.text(QStringLiteral("key.")), std::nullopt);
    }

    void textAndDataReadTheSameItem()
    {
        const Keychain keychain(QStringLiteral("s"));
        keychain.setText(QStringLiteral("k"), QStringLiteral("ä"));
        QCOMPARE(keychain.data(QStringLiteral("k")), QByteArray("\xc3\xa4"));

        keychain.setData(QStringLiteral("bin"), QByteArray("\xff\xfe\x00", 3));
        try {
            keychain.text(QStringLiteral("bin"));
            QFAIL("bytes that are not UTF-8 were read as text");
        } catch (const Error &error) {
            QCOMPARE(error.domain(), KeychainError::domain);
            QCOMPARE(error.code(), qint64(KeychainError::NotText));
            QVERIFY(!error.localizedDescription().isEmpty());
        }
    }

    void armedFailureHitsExactlyTheChosenCall()
    {
        const Keychain keychain(QStringLiteral("com.Vantorel.Vantorel"));
        keychain.setText(QStringLiteral("issuer.a"), QStringLiteral("old"));

        Keychain::failNextCallForTesting(QStringLiteral("The keyring is locked."));
        try {
            keychain.setText(QStringLiteral("issuer.a"), QStringLiteral("new"));
            QFAIL("armed failure did not happen");
        } catch (const Error &error) {
            QCOMPARE(error.domain(), KeychainError::domain);
            QCOMPARE(error.code(), qint64(KeychainError::ServiceFailure));
            QCOMPARE(error.localizedDescription(), QStringLiteral("The keyring is locked."));
        }
        // A failed write changes nothing, and the failure is spent.
        QCOMPARE(keychain.text(QStringLiteral("issuer.a")), QStringLiteral("old"));

        Keychain::failNextCallForTesting(QStringLiteral("third call"), 2);
        keychain.setText(QStringLiteral("issuer.b"), QStringLiteral("1"));
        keychain.setText(QStringLiteral("key.b"), QStringLiteral("2"));
        QVERIFY_THROWS_EXCEPTION(Error, keychain.setData(QStringLiteral("blob.b"), "3"));
        QCOMPARE(keychain.text(QStringLiteral("key.b")), QStringLiteral("2"));
        QCOMPARE(keychain.data(QStringLiteral("blob.b")), std::nullopt);

        // Reads fail the same way.
        Keychain::failNextCallForTesting(QStringLiteral("read refused"));
        QVERIFY_THROWS_EXCEPTION(Error, keychain.text(QStringLiteral("issuer.b")));
        QCOMPARE(keychain.text(QStringLiteral("issuer.b")), QStringLiteral("1"));
    }

    void resetForgetsItemsAndArmedFailure()
    {
        const Keychain keychain(QStringLiteral("s"));
        keychain.setText(QStringLiteral("k"), QStringLiteral("v"));
        Keychain::failNextCallForTesting(QStringLiteral("x"));
        Keychain::resetInMemoryBackendForTesting();
        QCOMPARE(keychain.text(QStringLiteral("k")), std::nullopt);
    }

    void manyThreadsAtOnce()
    {
        const Keychain keychain(QStringLiteral("s"));
        QList<QFuture<bool>> futures;
        for (int t = 0; t < 8; ++t) {
            futures << QtConcurrent::run([&keychain, t] {
                bool allRead = true;
                for (int i = 0; i < 200; ++i) {
                    const QString key = QStringLiteral("k%1.%2").arg(t).arg(i);
                    keychain.setData(key, key.toUtf8());
                    allRead = allRead && keychain.data(key) == key.toUtf8();
                }
                return allRead;
            });
        }
        for (auto &future : futures)
            QVERIFY(future.result());
    }
};

VANTOREL_TEST_MAIN(KeychainTest)
#include "tst_keychain.moc"
