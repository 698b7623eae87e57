#include "app/models/MainViewModel.h"

#include "Fennick/Account.h"
#include "Fennick/Endpoints.h"
#include "Fennick/GroupSettings.h"
#include "Fennick/Icons/IconManager.h"
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/ManagedApp.h"
#include "Fennick/Persistence/ManagedAppVersion.h"
#include "Fennick/Persistence/ManagedReview.h"
#include "Fennick/Persistence/PersistenceController.h"
#include "Fennick/ReferenceDate.h"
#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/store/Container.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "support/Images.h"
#include "support/TestHome.h"

#include "FakeConnectServer.h"
#include "FakeLookupServer.h"
#include "FakeNotificationServer.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <mutex>

using namespace Vantorel;
using Fennick::ManagedAccount;
using Fennick::ManagedApp;
using Fennick::ManagedAppVersion;
using Fennick::ManagedReview;
using platform::store::Context;
using platform::store::ObjectId;

namespace {

struct LogLine {
    QtMsgType type;
    QString category;
    QString message;
};

std::mutex recordMutex;
QList<LogLine> logLines;
QList<platform::Analytics::Event> events;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category.startsWith(QLatin1String("Vantorel.")) || message.startsWith(QLatin1String("Could not save context"))) {
        const std::lock_guard lock(recordMutex);
        logLines.append({type, category, message});
        return;
    }
    previousHandler(type, context, message);
}

int countLines(const QString &category, QtMsgType type, const QString &prefix)
{
    const std::lock_guard lock(recordMutex);
    int count = 0;
    for (const LogLine &line : std::as_const(logLines))
        count += line.category == category && line.type == type && line.message.startsWith(prefix) ? 1 : 0;
    return count;
}

QList<platform::Analytics::Event> eventsNamed(const QString &name)
{
    const std::lock_guard lock(recordMutex);
    QList<platform::Analytics::Event> found;
    for (const auto &event : std::as_const(events)) {
        if (event.name == name)
            found.append(event);
    }
    return found;
}

void clearRecords()
{
    const std::lock_guard lock(recordMutex);
    logLines.clear();
    events.clear();
}

// One app row of a sidebar test: its versions' review counts say how many versions it has.
struct AppSpec {
    std::optional<QString> name;
    std::optional<QString> identifier;
    bool hidden = false;
    QList<int> reviewsPerVersion;
};

// A store-change post with what the model showed at that moment.
struct Post {
    QString name;
    bool syncing;
    double lastFullDownload;
};

fakes::FakeReview makeReview(const QString &id)
{
    fakes::FakeReview review;
    review.id = id;
    review.title = QStringLiteral("Title ") + id;
    review.body = QStringLiteral("A long enough review text so that a language can be found for it.");
    review.nickname = QStringLiteral("nick");
    review.createdDate = QStringLiteral("2024-01-02T11:19:36-07:00");
    return review;
}

QList<fakes::FakeReview> makeReviews(const QString &prefix, int from, int count)
{
    QList<fakes::FakeReview> reviews;
    for (int i = from; i < from + count; ++i)
        reviews.append(makeReview(QStringLiteral("%1-r%2").arg(prefix).arg(i)));
    return reviews;
}

QStringList names(const Fennick::AccountWithApps &section)
{
    QStringList result;
    for (const Fennick::StoreApp &app : section.apps)
        result.append(app.name);
    return result;
}

}  // namespace

class MainViewModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::PrivateBus> m_bus;
    std::unique_ptr<fakes::FakeNotificationServer> m_notifications;
    std::unique_ptr<fakes::FakeConnectServer> m_connect;
    std::unique_ptr<fakes::FakeLookupServer> m_lookup;
    QLocalServer m_widgetHost;
    int m_widgetReloads = 0;
    qsizetype m_notifiedAtWidgetReload = -1;
    QList<Post> m_posts;
    std::shared_ptr<Context> m_store;
    std::unique_ptr<MainViewModel> m_model;
    int m_run = 0;

    platform::store::Container &container() { return Fennick::PersistenceController::shared().container(); }

    ObjectId addAccountRow(const QString &name, const std::optional<QString> &issuerId = {},
                           const std::optional<QString> &keyId = {}, const std::optional<QByteArray> &keyBlob = {},
                           const QList<AppSpec> &apps = {})
    {
        return m_store->performAndWait([&](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            account->setName(name);
            account->setIssuerId(issuerId);
            account->setKeyId(keyId);
            account->setKeyBlob(keyBlob);
            int review = 0;
            for (const AppSpec &spec : apps) {
                auto *app = c.insert<ManagedApp>();
                app->setName(spec.name);
                app->setIdentifier(spec.identifier);
                app->setIsHidden(spec.hidden);
                app->setAccount(account);
                for (int count : spec.reviewsPerVersion) {
                    auto *version = c.insert<ManagedAppVersion>();
                    version->setVersion(QStringLiteral("1.0"));
                    version->setApp(app);
                    version->setAccount(account);
                    for (int i = 0; i < count; ++i) {
                        auto *row = c.insert<ManagedReview>();
                        row->setIdentifier(QStringLiteral("review-%1").arg(++review));
                        row->setVersion(version);
                        row->setApp(app);
                        row->setAccount(account);
                    }
                }
            }
            c.save();
            return account->objectId();
        });
    }

    // An account that signed in as the application stores it: empty key fields, key in the keychain.
    ObjectId addSignedInAccount(const fakes::FakeAccount &fake)
    {
        const ObjectId id = addAccountRow(QStringLiteral("Signed in"), QString(), QString());
        Fennick::Account account(std::nullopt, QStringLiteral("Signed in"), fake.issuerId, fake.keyId, fake.privateKeyPem);
        if (!account.saveToKeychain(id.uriString()))
            qFatal("keychain write failed");
        return id;
    }

    struct AccountRowValues {
        std::optional<QString> issuerId, keyId;
        std::optional<QByteArray> keyBlob;
    };
    AccountRowValues accountRow(const ObjectId &id)
    {
        // A fresh context: m_store still holds the row as it wrote it.
        return container().newBackgroundContext()->performAndWait([&](Context &c) {
            const auto *row = c.existingObject<ManagedAccount>(id);
            return row ? AccountRowValues{row->issuerId(), row->keyId(), row->keyBlob()} : AccountRowValues{};
        });
    }

    // Runs raw SQL on the store file from a connection of its own.
    void runSql(const QString &statement)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(Fennick::PersistenceController::storePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

    // An account on the fake App Store Connect with one app, one version and `reviews` reviews.
    struct SyncSetup {
        fakes::FakeAccount fake;
        QString app, version;
    };
    SyncSetup addServerAccount(int reviews)
    {
        SyncSetup setup{m_connect->addAccount(), QStringLiteral("app-%1").arg(++m_run), {}};
        setup.version = setup.app + QStringLiteral("-v1");
        m_connect->setApps(setup.fake.issuerId, {fakes::FakeApp{setup.app, QStringLiteral("App ") + setup.app,
                                                                QStringLiteral("com.example.") + setup.app,
                                                                {{setup.version, QStringLiteral("1.0"), {}}}}});
        m_connect->setReviews(setup.version, makeReviews(setup.app, 1, reviews));
        m_lookup->addApp(setup.app, testsupport::pngBytes(Qt::red));
        addSignedInAccount(setup.fake);
        return setup;
    }

    int appListRequests() const
    {
        int count = 0;
        for (const fakes::RecordedRequest &request : m_connect->requests())
            count += request.path == "/v1/apps" ? 1 : 0;
        return count;
    }

    qsizetype postsNamed(const QString &name) const
    {
        return std::count_if(m_posts.cbegin(), m_posts.cend(), [&](const Post &post) { return post.name == name; });
    }

    // A sync to its end, with the icon refresh that it leaves running.
    bool syncToTheEnd(bool *iconsChanged)
    {
        QSignalSpy icons(m_model.get(), &MainViewModel::iconRefreshFinished);
        QFuture<void> sync = m_model->sync();
        if (!QTest::qWaitFor([&] { return sync.isFinished() && !icons.isEmpty(); }, 60000))
            return false;
        *iconsChanged = icons.first().first().toBool();
        return true;
    }

private slots:
    void initTestCase()
    {
        platform::Keychain::useInMemoryBackendForTesting();
        previousHandler = qInstallMessageHandler(recordMessage);
        platform::Analytics::addObserver([](const platform::Analytics::Event &event) {
            const std::lock_guard lock(recordMutex);
            events.append(event);
        });
        // The notification server lives on a bus of this test's own; the process's notification
        // centre finds it there as its session bus.
        m_bus = std::make_unique<fakes::PrivateBus>();
        QVERIFY(!m_bus->address().isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        // As the application registers it at start.
        platform::UserDefaults::standard().registerDefaults({{QStringLiteral("showNotifications"), true}});

        m_lookup = std::make_unique<fakes::FakeLookupServer>();
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::lookup, m_lookup->baseUrl());

        // A widget host that counts reload requests.
        QLocalServer::removeServer(platform::widgetkit::WidgetCenter::serverName());
        QVERIFY(m_widgetHost.listen(platform::widgetkit::WidgetCenter::serverName()));
        connect(&m_widgetHost, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_widgetHost.nextPendingConnection()) {
                ++m_widgetReloads;
                m_notifiedAtWidgetReload = m_notifications ? m_notifications->notifications().size() : 0;
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });

        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {StoreChange::accountRemoved, StoreChange::accountAdded, StoreChange::accountUpdated,
                                    StoreChange::dataRefreshed}) {
            center.subscribe(name, this, [this](const QString &posted) {
                m_posts.append({posted, m_model && m_model->isSyncing(), Fennick::GroupSettings::lastFullDownloadDate()});
            });
        }
        m_store = container().newBackgroundContext();
    }

    void init()
    {
        m_store->performAndWait([](Context &c) {
            for (ManagedAccount *account : c.fetch(ManagedAccount::fetchRequest()))
                c.deleteObject(account);
            for (ManagedApp *app : c.fetch(ManagedApp::fetchRequest()))
                c.deleteObject(app);
            c.save();
        });
        platform::Keychain::resetInMemoryBackendForTesting();
        m_connect = std::make_unique<fakes::FakeConnectServer>();
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::connect, m_connect->baseUrl());
        m_notifications = std::make_unique<fakes::FakeNotificationServer>(m_bus->address());
        QVERIFY(m_notifications->isRegistered());
        auto &defaults = platform::UserDefaults::standard();
        defaults.setValue(QStringLiteral("includeHiddenApps"), false);
        defaults.setValue(QStringLiteral("includeAppsWithNoReviews"), false);
        defaults.removeValue(QStringLiteral("showNotifications"));
        m_model = std::make_unique<MainViewModel>();
        clearRecords();
        m_posts.clear();
        m_widgetReloads = 0;
        m_notifiedAtWidgetReload = -1;
    }

    void cleanup()
    {
        m_model.reset();
        m_notifications.reset();
    }

    void sidebarRules_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("withoutReviews");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("default") << false << false << QStringList{"cherry", "Damson", "Untitled"};
        QTest::newRow("hidden apps") << true << false << QStringList{"cherry", "Damson", "Hidden", "Untitled"};
        QTest::newRow("apps without reviews")
            << false << true << QStringList{"cherry", "Damson", "Empty", "No versions", "Untitled"};
        QTest::newRow("both") << true << true << QStringList{"cherry", "Damson", "Empty", "Hidden", "No versions", "Untitled"};
    }
    void sidebarRules()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, withoutReviews);
        QFETCH(QStringList, listed);
        addAccountRow(QStringLiteral("Alpha"), {}, {}, {},
                      {{QStringLiteral("Damson"), QStringLiteral("d"), false, {2}},
                       {std::nullopt, QStringLiteral("u"), false, {1}},
                       {QStringLiteral("cherry"), QStringLiteral("c"), false, {0, 1}},
                       {QStringLiteral("Hidden"), QStringLiteral("h"), true, {3}},
                       {QStringLiteral("No versions"), QStringLiteral("nv"), false, {}},
                       {QStringLiteral("Empty"), QStringLiteral("e"), false, {0, 0}},
                       {QStringLiteral("No identifier"), std::nullopt, false, {5}}});
        addAccountRow(QStringLiteral("Beta"));
        Fennick::IconManager().store(testsupport::pngBytes(Qt::blue), QStringLiteral("d"));
        QVERIFY(!m_model->performedInitialLoad());

        // Both setters reload; the two loads overlap, and the later one's list must win.
        m_model->setIncludeHiddenApps(hidden);
        m_model->setIncludeAppsWithNoReviews(withoutReviews);
        QTRY_COMPARE_WITH_TIMEOUT(eventsNamed(QStringLiteral("AppCount")).size(), 2, 10000);

        QVERIFY(m_model->performedInitialLoad());
        const QList<Fennick::AccountWithApps> sections = m_model->accountsWithApps();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].index, 1);
        QCOMPARE(sections[0].account->name(), QStringLiteral("Alpha"));
        QCOMPARE(names(sections[0]), listed);
        QCOMPARE(sections[1].index, 2);
        QCOMPARE(sections[1].account->name(), QStringLiteral("Beta"));
        QVERIFY(sections[1].apps.isEmpty());
        QCOMPARE(sections[0].account->thread(), thread());
        for (const Fennick::StoreApp &app : sections[0].apps) {
            QCOMPARE(app.isHidden, app.name == QLatin1String("Hidden"));
            QCOMPARE(app.hasIcon(), app.storeIdentifier == QLatin1String("d"));
            if (app.name == QLatin1String("Untitled"))
                QCOMPARE(app.storeIdentifier, QStringLiteral("u"));
        }
        const auto counts = eventsNamed(QStringLiteral("AppCount"));
        QCOMPARE(counts[0].properties, (platform::Analytics::Properties{{"count", QString::number(listed.size())}}));
        QCOMPARE(counts[1].properties, (platform::Analytics::Properties{{"count", "0"}}));

        // The same key written elsewhere updates the switch but does not reload.
        QSignalSpy switched(m_model.get(), &MainViewModel::includeHiddenAppsChanged);
        platform::UserDefaults::standard().setValue(QStringLiteral("includeHiddenApps"), !hidden);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(m_model->includeHiddenApps(), !hidden);
        QTest::qWait(300);
        QCOMPARE(eventsNamed(QStringLiteral("AppCount")).size(), 2);
    }

    void keychainMigration_data()
    {
        QTest::addColumn<QString>("keyId");
        QTest::addColumn<int>("failingCall");  // of the in-memory keychain; -1 for none
        QTest::addColumn<bool>("migrated");
        QTest::newRow("key in the row") << "KEY1" << -1 << true;
        // Three reads when the account is made, then the issuer and key id are written: the key
        // bytes fail.
        QTest::newRow("keychain write fails") << "KEY1" << 5 << false;
        QTest::newRow("empty key id") << "" << -1 << false;
    }
    void keychainMigration()
    {
        QFETCH(QString, keyId);
        QFETCH(int, failingCall);
        QFETCH(bool, migrated);
        const QByteArray pem("-----BEGIN PRIVATE KEY-----\nkey\n-----END PRIVATE KEY-----\n");
        const ObjectId id = addAccountRow(QStringLiteral("Old"), QStringLiteral("ISSUER"), keyId, pem);
        const QString uri = id.uriString();
        if (failingCall >= 0)
            platform::Keychain::failNextCallForTesting(QStringLiteral("The keyring is locked"), failingCall);

        QFuture<void> load = m_model->reloadSidebar();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);

        // Whatever happened to the row, the sidebar's account has the key.
        QCOMPARE(m_model->accountsWithApps().size(), 1);
        const auto credentials = m_model->accountsWithApps().first().account->credentials();
        QVERIFY(credentials);
        QCOMPARE(credentials->keyId, keyId);
        QCOMPARE(credentials->issId, QStringLiteral("ISSUER"));
        QCOMPARE(credentials->p8, pem);

        const platform::Keychain keychain(Fennick::Account::keychainService);
        AccountRowValues row = accountRow(id);
        if (migrated) {
            QVERIFY(row.keyId == QString());
            QVERIFY(row.issuerId == QString());
            QVERIFY(row.keyBlob && row.keyBlob->isEmpty());
            QVERIFY(keychain.text(QStringLiteral("issuer.") + uri) == QStringLiteral("ISSUER"));
            QVERIFY(keychain.text(QStringLiteral("key.") + uri) == keyId);
            QVERIFY(keychain.data(QStringLiteral("blob.") + uri) == pem);
            return;
        }
        QVERIFY(row.keyId == keyId);
        QVERIFY(row.issuerId == QStringLiteral("ISSUER"));
        QVERIFY(row.keyBlob == pem);
        QVERIFY(!keychain.data(QStringLiteral("blob.") + uri));
        if (failingCall < 0) {
            QVERIFY(!keychain.text(QStringLiteral("key.") + uri));  // never touched
            return;
        }
        QCOMPARE(eventsNamed(QStringLiteral("ErrorKeychainSave")).size(), 1);
        QCOMPARE(countLines(QStringLiteral("Vantorel.model"), QtCriticalMsg, QStringLiteral("Could not save Keychain item: ")), 1);

        // The next load tries again.
        load = m_model->reloadSidebar();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
        row = accountRow(id);
        QVERIFY(row.keyId == QString());
        QVERIFY(row.keyBlob && row.keyBlob->isEmpty());
        QVERIFY(keychain.data(QStringLiteral("blob.") + uri) == pem);
    }

    void syncEndSteps_data()
    {
        QTest::addColumn<int>("newReviews");
        QTest::addColumn<bool>("showNotifications");
        QTest::addColumn<int>("server");  // -1: no notification server
        QTest::addColumn<QStringList>("notified");  // title and body that reached the server
        const int answer = int(fakes::FakeNotificationServer::Mode::answer);
        QTest::newRow("no new reviews") << 0 << true << answer << QStringList{};
        QTest::newRow("one new review") << 1 << true << answer
                                        << QStringList{"New Review", "Vantorel downloaded one new review."};
        QTest::newRow("two new reviews") << 2 << true << answer
                                         << QStringList{"New Reviews", "Vantorel downloaded 2 new reviews."};
        QTest::newRow("notifications off") << 2 << false << answer << QStringList{};
        QTest::newRow("server refuses") << 1 << true << int(fakes::FakeNotificationServer::Mode::refuse)
                                        << QStringList{"New Review", "Vantorel downloaded one new review."};
        QTest::newRow("no notification server") << 1 << true << -1 << QStringList{};
    }
    void syncEndSteps()
    {
        QFETCH(int, newReviews);
        QFETCH(bool, showNotifications);
        QFETCH(int, server);
        QFETCH(QStringList, notified);
        const SyncSetup setup = addServerAccount(3);

        // The first sync brings the app in (nothing is new yet) and fetches its icon.
        bool iconsChanged = false;
        QVERIFY(syncToTheEnd(&iconsChanged));
        QVERIFY(iconsChanged);
        QTRY_COMPARE(postsNamed(StoreChange::dataRefreshed), 2);  // after the import and after the icon
        QVERIFY(m_notifications->notifications().isEmpty());
        QTRY_COMPARE(m_widgetReloads, 1);

        m_connect->setReviews(setup.version, makeReviews(setup.app, 1, 3 + newReviews));
        platform::UserDefaults::standard().setValue(QStringLiteral("showNotifications"), showNotifications);
        if (server < 0)
            m_notifications.reset();
        else
            m_notifications->setMode(fakes::FakeNotificationServer::Mode(server));
        m_posts.clear();
        m_widgetReloads = 0;
        const double before = Fennick::GroupSettings::lastFullDownloadDate();

        QSignalSpy syncing(m_model.get(), &MainViewModel::isSyncingChanged);
        QVERIFY(syncToTheEnd(&iconsChanged));
        QCOMPARE(syncing.size(), 2);
        QVERIFY(!m_model->isSyncing());

        // The import's post comes after isSyncing went back and before the download time is set.
        QVERIFY(!m_posts.isEmpty());
        QCOMPARE(m_posts.first().name, StoreChange::dataRefreshed);
        QVERIFY(!m_posts.first().syncing);
        QCOMPARE(m_posts.first().lastFullDownload, before);
        const double now = Fennick::secondsSinceReferenceDate();
        QVERIFY(Fennick::GroupSettings::lastFullDownloadDate() > before);
        QVERIFY(qAbs(Fennick::GroupSettings::lastFullDownloadDate() - now) < 60);

        QStringList reached;
        if (m_notifications) {
            for (const fakes::ReceivedNotification &shown : m_notifications->notifications())
                reached << shown.summary << shown.body;
        }
        QCOMPARE(reached, notified);
        // The widgets are asked once, after the notification was handed over (or refused).
        QTRY_COMPARE(m_widgetReloads, 1);
        QCOMPARE(m_notifiedAtWidgetReload, qsizetype(notified.size() / 2));

        // The icon is there now: the refresh runs, finds nothing to do, and posts nothing more.
        QVERIFY(!iconsChanged);
        QTest::qWait(100);
        QCOMPARE(postsNamed(StoreChange::dataRefreshed), 1);
    }

    void secondSyncWhileOneRuns()
    {
        addServerAccount(2);
        m_connect->setDelay(150);
        QSignalSpy icons(m_model.get(), &MainViewModel::iconRefreshFinished);
        QFuture<void> first = m_model->sync();
        QVERIFY(m_model->isSyncing());
        QFuture<void> second = m_model->sync();
        QVERIFY(second.isFinished());
        QVERIFY(m_model->isSyncing());
        QCOMPARE(countLines(QStringLiteral("Vantorel.app"), QtInfoMsg, QStringLiteral("Already syncing; skipping another sync")), 1);

        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 30000);
        QVERIFY(!m_model->isSyncing());
        QCOMPARE(appListRequests(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(icons.size(), 1, 30000);
        QCOMPARE(countLines(QStringLiteral("Vantorel.app"), QtInfoMsg, QStringLiteral("Already syncing")), 1);
    }

    // A delivered store change reloads the sidebar; only an added account then starts a sync.
    void storeChangeHandler_data()
    {
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<bool>("syncs");
        QTest::newRow("account added") << QStringList{StoreChange::accountAdded} << true;
        QTest::newRow("added, then updated") << QStringList{StoreChange::accountAdded, StoreChange::accountUpdated} << false;
        QTest::newRow("data refreshed") << QStringList{StoreChange::dataRefreshed} << false;
    }
    void storeChangeHandler()
    {
        QFETCH(QStringList, posted);
        QFETCH(bool, syncs);
        addServerAccount(2);
        qsizetype sectionsWhenSyncStarted = -1;
        connect(m_model.get(), &MainViewModel::isSyncingChanged, this, [&] {
            if (m_model->isSyncing() && sectionsWhenSyncStarted < 0)
                sectionsWhenSyncStarted = m_model->accountsWithApps().size();
        });
        QSignalSpy icons(m_model.get(), &MainViewModel::iconRefreshFinished);
        for (const QString &name : std::as_const(posted))
            StoreChange::post(name);

        QTRY_VERIFY_WITH_TIMEOUT(m_model->performedInitialLoad(), 10000);
        QCOMPARE(countLines(QStringLiteral("Vantorel.app"), QtInfoMsg, QStringLiteral("Reloading sidebar content")), 1);
        QCOMPARE(m_model->accountsWithApps().size(), 1);
        if (syncs) {
            QTRY_COMPARE_WITH_TIMEOUT(icons.size(), 1, 30000);
            QCOMPARE(sectionsWhenSyncStarted, 1);  // the sync began after the reload had finished
            QCOMPARE(appListRequests(), 1);
        } else {
            QTest::qWait(300);
            QCOMPARE(sectionsWhenSyncStarted, -1);
            QCOMPARE(m_connect->requestCount(), 0);
        }
    }

    // The first load fails: reported, logged, an empty sidebar, and the load counts as done.
    void failedSidebarLoad()
    {
        addAccountRow(QStringLiteral("Alpha"));
        runSql(QStringLiteral("ALTER TABLE \"Account\" RENAME TO \"AccountAway\""));
        QFuture<void> load = m_model->reloadSidebar();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
        runSql(QStringLiteral("ALTER TABLE \"AccountAway\" RENAME TO \"Account\""));

        QVERIFY(m_model->performedInitialLoad());
        QVERIFY(m_model->accountsWithApps().isEmpty());
        const auto reported = eventsNamed(QStringLiteral("ErrorLoadAccounts"));
        QCOMPARE(reported.size(), 1);
        QVERIFY(!reported.first().properties.value(QStringLiteral("message")).isEmpty());
        QCOMPARE(countLines(QStringLiteral("Vantorel.model"), QtCriticalMsg, QStringLiteral("Could not load accounts: ")), 1);
        QVERIFY(eventsNamed(QStringLiteral("AppCount")).isEmpty());

        load = m_model->reloadSidebar();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
        QCOMPARE(m_model->accountsWithApps().size(), 1);
    }

    // The model goes while its load and its sync are under way: their results are dropped.
    void destroyedWhileWorking()
    {
        addServerAccount(3);
        m_connect->setDelay(50);
        QFuture<void> load = m_model->reloadSidebar();
        QFuture<void> sync = m_model->sync();
        m_model.reset();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished() && sync.isFinished(), 10000);
        QVERIFY(load.isCanceled());
        QVERIFY(sync.isCanceled());
        // The import itself runs on to its end.
        QTRY_COMPARE_WITH_TIMEOUT(
            countLines(QStringLiteral("Vantorel.importer"), QtInfoMsg, QStringLiteral("Finished downloading data for app")), 1,
            30000);
        QTest::qWait(200);
        QVERIFY(m_posts.isEmpty());
        QCOMPARE(m_widgetReloads, 0);
    }
};

VANTOREL_TEST_MAIN_WITH(QGuiApplication, MainViewModelTest)
#include "tst_main_view_model.moc"
