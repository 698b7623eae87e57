#include "Fennick/Account.h"
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/PersistenceController.h"
#include "platform/Analytics.h"
#include "platform/keychain/Keychain.h"
#include "support/TestHome.h"

#include <QSignalSpy>
#include <atomic>

using namespace Fennick;
using platform::Keychain;
using platform::store::ObjectId;

namespace {
QStringList recordedEvents;

ObjectId savedAccountRow(const QString &name = QStringLiteral("Row"))
{
    auto &context = PersistenceController::shared().container().viewContext();
    auto *row = context.insert<ManagedAccount>();
    row->setName(name);
    context.save();
    return row->objectId();
}
}  // namespace

class AccountTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Keychain::useInMemoryBackendForTesting();
        platform::Analytics::addObserver([](const platform::Analytics::Event &event) {
            recordedEvents << event.name + QLatin1Char(':') + event.properties.value(QStringLiteral("message"));
        });
    }
    void init()
    {
        Keychain::resetInMemoryBackendForTesting();
        recordedEvents.clear();
    }

    void unsavedAccountUsesItsLocalIdentity()
    {
        Account a(std::nullopt, QStringLiteral("A"), QStringLiteral("iss"), QStringLiteral("kid"), std::nullopt);
        Account b(std::nullopt, QStringLiteral("A"), QStringLiteral("iss"), QStringLiteral("kid"), std::nullopt);
        QVERIFY(!QUuid(a.id()).isNull());
        QVERIFY(a == a);
        QVERIFY(!(a == b));
        QVERIFY(!a.credentials());
        a.setKeyBlob(QByteArray());  // present but empty still makes credentials
        QCOMPARE(a.credentials(), (Credentials{QStringLiteral("kid"), QStringLiteral("iss"), QByteArray()}));
    }

    void accountsOfOneRowAreEqual()
    {
        const ObjectId row = savedAccountRow();
        Account a(row, QStringLiteral("One"), {}, {}, std::nullopt);
        Account b(row, QStringLiteral("Other"), QStringLiteral("x"), {}, QByteArray("k"));
        QCOMPARE(a.id(), row.uriString());
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
    }

    void saveAndLoadRoundTrip()
    {
        const ObjectId row = savedAccountRow();
        Account saved(std::nullopt, QStringLiteral("Mine"), QStringLiteral("issuer-1"), QStringLiteral("KEY1"),
                      QByteArray("-----BEGIN PRIVATE KEY-----\n..."));
        QVERIFY(saved.saveToKeychain(row.uriString()));

        Account loaded(row, QStringLiteral("Mine"), QString(), QString(), std::nullopt);
        QCOMPARE(loaded.issuerId(), QStringLiteral("issuer-1"));
        QCOMPARE(loaded.keyId(), QStringLiteral("KEY1"));
        QCOMPARE(loaded.keyBlob(), std::optional<QByteArray>(QByteArray("-----BEGIN PRIVATE KEY-----\n...")));
        QVERIFY(recordedEvents.isEmpty());
    }

    void savingWithoutKeyBytesKeepsTheEarlierBlob()
    {
        const QString id = savedAccountRow().uriString();
        Account first(std::nullopt, {}, QStringLiteral("i"), QStringLiteral("k"), QByteArray("old key"));
        QVERIFY(first.saveToKeychain(id));
        Account second(std::nullopt, {}, QStringLiteral("i2"), QStringLiteral("k2"), std::nullopt);
        QVERIFY(second.saveToKeychain(id));
        const Keychain keychain(Account::keychainService);
        QCOMPARE(keychain.data(QStringLiteral("blob.") + id), std::optional<QByteArray>("old key"));
        QCOMPARE(keychain.text(QStringLiteral("issuer.") + id), std::optional<QString>(QStringLiteral("i2")));
    }

    void emptyKeychainValuesKeepTheGivenOnes()
    {
        const ObjectId row = savedAccountRow();
        const Keychain keychain(Account::keychainService);
        keychain.setText(QStringLiteral("issuer.") + row.uriString(), QString());
        keychain.setText(QStringLiteral("key.") + row.uriString(), QStringLiteral("from-keychain"));
        Account account(row, {}, QStringLiteral("given"), QStringLiteral("given-key"), std::nullopt);
        QCOMPARE(account.issuerId(), QStringLiteral("given"));
        QCOMPARE(account.keyId(), QStringLiteral("from-keychain"));
        QVERIFY(!account.credentials());
    }

    void failedWriteStopsAndIsReported()
    {
        const QString id = savedAccountRow().uriString();
        Account account(std::nullopt, {}, QStringLiteral("i"), QStringLiteral("k"), QByteArray("bytes"));
        Keychain::failNextCallForTesting(QStringLiteral("locked"), 1);  // the key id write fails
        QTest::ignoreMessage(QtCriticalMsg, "Could not save Keychain item: locked");
        QVERIFY(!account.saveToKeychain(id));
        QCOMPARE(recordedEvents, QStringList{QStringLiteral("ErrorKeychainSave:locked")});
        const Keychain keychain(Account::keychainService);
        QCOMPARE(keychain.text(QStringLiteral("issuer.") + id), std::optional<QString>(QStringLiteral("i")));
        QVERIFY(!keychain.text(QStringLiteral("key.") + id));
        QVERIFY(!keychain.data(QStringLiteral("blob.") + id));
    }

    void failedReadIsReportedAndKeepsValues()
    {
        const ObjectId row = savedAccountRow();
        Keychain::failNextCallForTesting(QStringLiteral("no service"));
        QTest::ignoreMessage(QtCriticalMsg, "Could not load Keychain item: no service");
        Account account(row, QStringLiteral("n"), QStringLiteral("row issuer"), {}, std::nullopt);
        QCOMPARE(account.issuerId(), QStringLiteral("row issuer"));
        QCOMPARE(recordedEvents, QStringList{QStringLiteral("ErrorKeychainLoad:no service")});
    }

    void fromRowReadsDefaults()
    {
        auto &context = PersistenceController::shared().container().viewContext();
        auto *row = context.insert<ManagedAccount>();
        row->setKeyBlob(QByteArray("row key"));
        context.save();
        Account account(*row);
        QCOMPARE(account.name(), QStringLiteral("Untitled"));
        QCOMPARE(account.issuerId(), QString());
        QCOMPARE(account.credentials()->p8, QByteArray("row key"));
    }

    void loadReadsTheKeyOffTheGuiThread()
    {
        const ObjectId row = savedAccountRow(QStringLiteral("Stored"));
        Account key(std::nullopt, {}, QStringLiteral("iss"), QStringLiteral("kid"), QByteArray("pem"));
        QVERIFY(key.saveToKeychain(row.uriString()));
        std::atomic<int> calls = 0;
        std::atomic<int> callsOnGuiThread = 0;
        QThread *gui = thread();
        Keychain::observeCallsForTesting([&] {
            ++calls;
            callsOnGuiThread += QThread::currentThread() == gui ? 1 : 0;
        });

        std::shared_ptr<Account> loaded;
        bool deliveredOnGuiThread = false;
        Account::load(row).then(this, [&](std::shared_ptr<Account> account) {
            deliveredOnGuiThread = QThread::currentThread() == gui;
            loaded = std::move(account);
        });
        QTRY_VERIFY(loaded);
        Keychain::observeCallsForTesting({});
        QVERIFY(deliveredOnGuiThread);
        QCOMPARE(loaded->thread(), gui);  // usable with signals and properties there
        QCOMPARE(loaded->id(), row.uriString());
        QCOMPARE(loaded->name(), QStringLiteral("Stored"));
        QCOMPARE(loaded->credentials(), (Credentials{QStringLiteral("kid"), QStringLiteral("iss"), QByteArray("pem")}));
        QCOMPARE(calls.load(), 3);
        QCOMPARE(callsOnGuiThread.load(), 0);

        // A row that is gone gives no account.
        auto &context = PersistenceController::shared().container().viewContext();
        context.deleteObject(context.existingObject(row));
        context.save();
        QFuture<std::shared_ptr<Account>> gone = Account::load(row);
        QTRY_VERIFY(gone.isFinished());
        QCOMPARE(gone.result(), nullptr);
    }

    void changesAreAnnouncedBeforehand()
    {
        Account account(std::nullopt, QStringLiteral("a"), {}, {}, std::nullopt);
        QString nameWhenAnnounced;
        connect(&account, &Account::objectWillChange, this, [&] { nameWhenAnnounced = account.name(); });
        QSignalSpy nameChanged(&account, &Account::nameChanged);
        account.setName(QStringLiteral("b"));
        QCOMPARE(nameWhenAnnounced, QStringLiteral("a"));
        QCOMPARE(nameChanged.count(), 1);
        account.setName(QStringLiteral("b"));
        QCOMPARE(nameChanged.count(), 1);
    }
};

VANTOREL_TEST_MAIN(AccountTest)
#include "tst_account.moc"
