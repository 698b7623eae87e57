/*
 * Tests of the store's Context: how it fetches row values, rolls back, saves, takes failed saves,
 * keeps relationship lists, merges saves into the view context and lets go of loaded objects. The
 * tests also check how its threads hand on connections, take down finished tasks and set their
 * priority. Each test opens a fresh SQLite file through open() and works in contexts through
 * performAndWait, performBackgroundTask or the view context directly. Results are checked from a
 * second context, a second Container on the same file, or raw SQL on the file.
 */
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/ManagedApp.h"
#include "Fennick/Persistence/ManagedAppVersion.h"
#include "Fennick/Persistence/ManagedReview.h"
#include "Fennick/Persistence/StoreModel.h"
#include "platform/store/Container.h"
#include "platform/store/ViewContextEvents.h"
#include "platform/ThreadPools.h"
#include "support/TestHome.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace Fennick;
using namespace platform::store;

class ContextTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the files opened so far, so each open() call gets a new name (store1.sqlite,
    // store2.sqlite, …) and no two tests share a store.
    int m_files = 0;
    std::unique_ptr<Container> open()
    {
        const QString path = m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_files));
        return std::make_unique<Container>(QStringLiteral("Vantorel"), storeModel(), path);
    }

    // Returns every app's name, sorted ascending, with an empty string for an app that has no
    // name. It takes a Context&, so it can also be passed straight to performBackgroundTask, as
    // the connection test does.
    static QStringList appNames(Context &c)
    {
        QStringList names;
        for (const ManagedApp *app : c.fetch(ManagedApp::fetchRequest().sortedBy(ManagedApp::Keys::name.ascending())))
            names.append(app->name().value_or(QString()));
        return names;
    }

private slots:
    void rowValuesComeInTheOrderAsked()
    {
        auto container = open();
        auto context = container->newBackgroundContext();
        context->performAndWait([](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            auto *named = c.insert<ManagedApp>();
            named->setName(QStringLiteral("named"));
            named->setIdentifier(QStringLiteral("1"));
            named->setIsHidden(true);
            named->setAccount(account);
            auto *unnamed = c.insert<ManagedApp>();
            unnamed->setIdentifier(QStringLiteral("2"));
            unnamed->setAccount(account);
            // This app has no account, so the where clause below leaves it out and only two rows
            // come back.
            auto *other = c.insert<ManagedApp>();
            other->setIdentifier(QStringLiteral("3"));
            c.save();

            // Sorting by identifier puts "named" (identifier "1") before "unnamed" ("2"), which
            // the index checks below rely on.
            const auto request = ManagedApp::fetchRequest().where(ManagedApp::Keys::account == account).sortedBy(
                ManagedApp::Keys::identifier.ascending());
            // The attributes are asked for in a different order from the one they were set in;
            // each row's value list follows this order.
            auto rows = c.fetchRowValues(request, {QStringLiteral("isHidden"), QStringLiteral("name"),
                                                   QStringLiteral("identifier")});
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].first, named->objectId());
            QCOMPARE(rows[0].second, (QVariantList{true, QStringLiteral("named"), QStringLiteral("1")}));
            QCOMPARE(rows[1].first, unnamed->objectId());
            // "unnamed" never had setName called, so index 1 (name) is an invalid QVariant rather
            // than an empty string.
            QVERIFY(!rows[1].second[1].isValid());  // absent, not empty
            // isHidden was never set on "unnamed", yet it reads back as false.
            QCOMPARE(rows[1].second[0], QVariant(false));

            // Rows deleted here are left out, as in every fetch; no attributes gives ids alone.
            c.deleteObject(unnamed);
            // After the delete only "named" matches; an empty attribute list still gives one row
            // per object, with an empty value list.
            rows = c.fetchRowValues(request, {});
            QCOMPARE(rows.size(), 1);
            QVERIFY(rows[0].second.isEmpty());
            // An attribute name the model doesn't know makes fetchRowValues throw StoreError.
            QVERIFY_THROWS_EXCEPTION(StoreError, c.fetchRowValues(request, {QStringLiteral("nonsense")}));
            // Drops the pending delete, so nothing of this test outlives the lambda.
            c.rollback();
        });
    }

    void pendingChangesAreDroppedAndObjectsTakeStoredValues()
    {
        auto container = open();
        auto context = container->newBackgroundContext();
        context->performAndWait([](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            for (const char *name : {"kept", "renamed", "deleted"}) {
                auto *app = c.insert<ManagedApp>();
                app->setName(QString::fromLatin1(name));
                app->setAccount(account);
            }
            c.save();

            // Sorted by name: "deleted" < "kept" < "renamed", so index 0 is the "deleted" app and
            // index 2 is "renamed".
            const QList<ManagedApp *> apps = c.fetch(ManagedApp::fetchRequest().sortedBy(ManagedApp::Keys::name.ascending()));
            ManagedApp *deleted = apps[0];
            ManagedApp *renamed = apps[2];
            renamed->setName(QStringLiteral("changed"));
            deleted->setName(QStringLiteral("changed before delete"));
            c.deleteObject(deleted);
            auto *inserted = c.insert<ManagedApp>();
            inserted->setName(QStringLiteral("inserted"));
            QVERIFY(c.hasChanges());

            // One rollback undoes all three kinds of change: the rename, the changed-then-deleted
            // object and the insert.
            c.rollback();
            QVERIFY(!c.hasChanges());
            // The inserted object had no stored row to go back to, so after the rollback it reads
            // as deleted.
            QVERIFY(inserted->isDeleted());
            QVERIFY(!deleted->isDeleted());
            QCOMPARE(deleted->name(), QStringLiteral("deleted"));
            QCOMPARE(renamed->name(), QStringLiteral("renamed"));
            // The object brought back from the delete is still registered under its id and is the
            // same pointer as before.
            QCOMPARE(c.existingObject<ManagedApp>(deleted->objectId()), deleted);

            // A later save writes only what changed after the rollback.
            renamed->setIsHidden(true);
            // If the rolled-back rename were still pending, this save would write it too; the
            // check in the other context shows it doesn't.
            c.save();
        });
        auto other = container->newBackgroundContext();
        other->performAndWait([](Context &c) {
            // A fresh context sees the names as first saved, and exactly one hidden app, the one
            // changed after the rollback.
            QCOMPARE(appNames(c), (QStringList{QStringLiteral("deleted"), QStringLiteral("kept"), QStringLiteral("renamed")}));
            QCOMPARE(c.count(ManagedApp::fetchRequest().where(ManagedApp::Keys::isHidden == true)), 1);
        });
    }

    void aSaveWritesOnlyWhatChangedInItsContext()
    {
        auto container = open();
        auto stale = container->newBackgroundContext();
        // performAndWait hands back the lambda's return value, here the saved app's id.
        const ObjectId appId = stale->performAndWait([](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            auto *app = c.insert<ManagedApp>();
            app->setName(QStringLiteral("old name"));
            app->setIdentifier(QStringLiteral("id-1"));
            app->setAccount(account);
            c.save();
            return app->objectId();
        });
        // Another context (or process) changes other attributes of the row meanwhile.
        auto other = container->newBackgroundContext();
        other->performAndWait([&](Context &c) {
            auto *app = c.existingObject<ManagedApp>(appId);
            app->setIsHidden(true);
            app->setHasSyncedOnce(true);
            app->setIdentifier(QStringLiteral("id-2"));
            c.save();
        });
        // The first context still holds its older copy and changes the name alone.
        stale->performAndWait([&](Context &c) {
            auto *app = c.existingObject<ManagedApp>(appId);
            // The stale context still holds isHidden as false even though the other context saved
            // true.
            QVERIFY(!app->isHidden());  // not read again
            app->setName(QStringLiteral("new name"));
            // Only name is dirty here. If the save wrote the whole row, it would put back isHidden
            // and hasSyncedOnce as false and the identifier as "id-1".
            c.save();
        });
        other->performAndWait([&](Context &c) {
            const auto rows = c.fetchRowValues(ManagedApp::fetchRequest(),
                                               {QStringLiteral("name"), QStringLiteral("isHidden"),
                                                QStringLiteral("hasSyncedOnce"), QStringLiteral("identifier")});
            QCOMPARE(rows.size(), 1);
            // The name comes from the stale context; the other three values come from the other
            // context's save.
            QCOMPARE(rows[0].second, (QVariantList{QStringLiteral("new name"), true, true, QStringLiteral("id-2")}));
        });
    }

    void afterAFailedSaveTheNextSaveCarriesNothingOfIt()
    {
        auto container = open();
        auto context = container->newBackgroundContext();
        ObjectId accountId;
        context->performAndWait([&](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            c.save();
            accountId = account->objectId();
        });
        // Another context removes the account, so rows pointing at it cannot be saved.
        auto deleter = container->newBackgroundContext();
        deleter->performAndWait([&](Context &c) {
            // The row is gone from the file, but the first context still holds the account.
            c.deleteObject(c.existingObject(accountId));
            c.save();
        });
        context->performAndWait([&](Context &c) {
            // A whole level: a good row and one that the store refuses.
            auto *sibling = c.insert<ManagedApp>();
            sibling->setName(QStringLiteral("half"));
            auto *orphan = c.insert<ManagedApp>();
            orphan->setName(QStringLiteral("orphan"));
            ManagedAccount *gone = c.existingObject<ManagedAccount>(accountId);
            QVERIFY(gone);  // still registered here
            orphan->setAccount(gone);
            // The save fails because "orphan" points at an account whose row no longer exists.
            // "sibling" is saved in the same pass, so a partial write could leave it behind.
            QVERIFY_THROWS_EXCEPTION(StoreError, c.save());
            // Clears the failed save's pending objects; the next save must not carry "half" or
            // "orphan".
            c.rollback();

            auto *other = c.insert<ManagedApp>();
            other->setName(QStringLiteral("later"));
            c.save();
            // Only "later" is in the store: neither "half" from the failed pass nor "orphan" got
            // in.
            QCOMPARE(appNames(c), QStringList{QStringLiteral("later")});
            // The account's row stays deleted.
            QCOMPARE(c.count(ManagedAccount::fetchRequest()), 0);
        });
    }

    void aRolledBackObjectWhoseRowIsGoneReadsAsDeleted()
    {
        auto container = open();
        auto context = container->newBackgroundContext();
        auto deleter = container->newBackgroundContext();
        context->performAndWait([&](Context &c) {
            auto *app = c.insert<ManagedApp>();
            app->setName(QStringLiteral("before"));
            c.save();
            const ObjectId id = app->objectId();
            app->setName(QStringLiteral("unsaved"));
            // The delete is saved while c still holds its unsaved rename of the same row.
            deleter->performAndWait([&](Context &d) {
                d.deleteObject(d.existingObject(id));
                d.save();
            });
            // Rollback tries to read the row back and finds it gone, so the object reads as
            // deleted, is no longer registered and leaves no pending change.
            c.rollback();
            QVERIFY(app->isDeleted());
            QVERIFY(!c.existingObject(id));
            QVERIFY(!c.hasChanges());
        });
    }

    void aChildMovedAndNotSavedLeavesItsOldOwnersList()
    {
        auto container = open();
        auto context = container->newBackgroundContext();
        context->performAndWait([](Context &c) {
            auto *first = c.insert<ManagedAccount>();
            auto *second = c.insert<ManagedAccount>();
            auto *app = c.insert<ManagedApp>();
            app->setAccount(first);
            c.save();
            // Reading first->apps() here means the relationship list is held in memory, not read
            // fresh later.
            QCOMPARE(first->apps(), QList<ManagedApp *>{app});  // the list is read and kept

            app->setAccount(second);
            // Changing the app's account updates both accounts' lists before any save.
            QVERIFY(first->apps().isEmpty());
            QCOMPARE(second->apps(), QList<ManagedApp *>{app});
            c.rollback();
            // Rollback puts the app back into the first account's held list and takes it out of
            // the second's.
            QCOMPARE(first->apps(), QList<ManagedApp *>{app});
            QVERIFY(second->apps().isEmpty());
        });
    }

    void theViewContextAnnouncesEachMergedSave()
    {
        auto container = open();
        // The view context is used directly on the test thread, without performAndWait.
        Context &view = container->viewContext();
        auto *account = view.insert<ManagedAccount>();
        auto *app = view.insert<ManagedApp>();
        app->setName(QStringLiteral("old"));
        app->setAccount(account);
        auto *doomed = view.insert<ManagedApp>();
        doomed->setAccount(account);
        auto *version = view.insert<ManagedAppVersion>();
        version->setApp(doomed);
        view.save();
        const ObjectId appId = app->objectId();
        const ObjectId doomedId = doomed->objectId();
        const ObjectId versionId = version->objectId();

        QList<MergedChanges> announced;
        QStringList namesWhenAnnounced;
        bool onViewThread = true;
        QObject receiver;
        // receiver lives on the test thread, so the handler runs there. It records the thread it
        // ran on, the view's app name at that moment, and the changes announced.
        QObject::connect(&container->viewContextEvents(), &ViewContextEvents::changesMerged, &receiver,
                         [&](const MergedChanges &changes) {
                             // thread() is the test object's thread, the one the view context runs
                             // on.
                             onViewThread = onViewThread && QThread::currentThread() == thread();
                             // Reading the name inside the handler shows whether the merge into
                             // the view's objects happened before the signal was emitted.
                             namesWhenAnnounced.append(*app->name());
                             announced.append(changes);
                         });

        auto background = container->newBackgroundContext();
        const QList<ObjectId> inserted = background->performAndWait([&](Context &c) {
            c.existingObject<ManagedApp>(appId)->setName(QStringLiteral("new"));
            c.deleteObject(c.existingObject(doomedId));
            auto *fresh = c.insert<ManagedApp>();
            auto *review = c.insert<ManagedReview>();
            review->setApp(fresh);
            c.save();
            // The second save has nothing to write, so only one announcement may follow.
            c.save();  // nothing to save: nothing announced
            return QList<ObjectId>{fresh->objectId(), review->objectId()};
        });
        // QTRY_COMPARE keeps the event loop running until the queued announcement arrives.
        QTRY_COMPARE(announced.size(), 1);
        QVERIFY(onViewThread);
        QCOMPARE(namesWhenAnnounced, QStringList{QStringLiteral("new")});  // taken in before the signal
        QCOMPARE(announced[0].inserted, QSet<ObjectId>(inserted.cbegin(), inserted.cend()));
        QCOMPARE(announced[0].updated, QSet<ObjectId>{appId});
        QCOMPARE(announced[0].deleted, (QSet<ObjectId>{doomedId, versionId}));  // with what went with it
        // The view's own version object, which the background context never touched, reads as
        // deleted after the merge.
        QVERIFY(version->isDeleted());

        // The view context's own saves are its own business.
        app->setName(QStringLiteral("mine"));
        view.save();
        // Gives any queued announcement of the view's own save time to arrive; the count must stay
        // at 1.
        QTest::qWait(50);
        QCOMPARE(announced.size(), 1);
    }

    void theViewContextLetsGoOfObjectsNothingUses()
    {
        auto container = open();
        constexpr int rows = 3000;
        // performBackgroundTask returns a future; waiting on it makes all 3000 rows saved before
        // the view fetches.
        container->performBackgroundTask([](Context &c) {
            auto *account = c.insert<ManagedAccount>();
            for (int i = 0; i < rows; ++i) {
                auto *app = c.insert<ManagedApp>();
                app->setName(QStringLiteral("app %1").arg(i));
                app->setAccount(account);
            }
            c.save();
        }).waitForFinished();

        // A long session: everything was looked at once, one object is still in use.
        Context &view = container->viewContext();
        const QList<ManagedApp *> apps = view.fetch(ManagedApp::fetchRequest().sortedBy(ManagedApp::Keys::name.ascending()));
        QCOMPARE(apps.size(), rows);
        ManagedApp *inUse = apps[0];
        // Right after the fetch, every fetched app is loaded.
        QCOMPARE(view.loadedObjectCount(), rows);
        // Polls for up to 10 s. inUse is read on each try, and the view context must let go of
        // enough other objects to leave at most two loaded.
        QTRY_VERIFY_WITH_TIMEOUT(inUse->name() && view.loadedObjectCount() <= 2, 10000);

        // Released objects stay valid and read the row as it is now.
        ManagedApp *released = apps[1];
        ManagedApp *edited = apps[2];
        ManagedApp *removed = apps[3];
        edited->setName(QStringLiteral("edited here"));
        // edited has unsaved changes, so it may stay loaded; that is why the limit after releasing
        // is three rather than two.
        view.releaseUnusedObjects();
        view.releaseUnusedObjects();
        QVERIFY(view.loadedObjectCount() <= 3);
        {
            // Another program renames one row and deletes another; nothing tells this one.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(container->storePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            // The row's primary key comes from the object id's key().
            QVERIFY(query.exec(QStringLiteral("UPDATE \"App\" SET name = 'renamed elsewhere' WHERE pk = %1").arg(released->objectId().key())));
            QVERIFY(query.exec(QStringLiteral("DELETE FROM \"App\" WHERE pk = %1").arg(removed->objectId().key())));
            // The query is released and the connection closed before removeDatabase, so the
            // connection is no longer in use when it is removed.
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // A released object reads its row again when used, so it sees the outside rename.
        QCOMPARE(released->name(), QStringLiteral("renamed elsewhere"));
        QCOMPARE(edited->name(), QStringLiteral("edited here"));  // unsaved changes are kept
        QVERIFY(edited->hasChanges());
        // The object whose row was deleted outside is no longer registered and reads as deleted.
        QVERIFY(!view.existingObject(removed->objectId()));
        QVERIFY(removed->isDeleted());
        // The account's list was read again from the file: 3000 apps minus the one deleted
        // outside, 2999.
        QCOMPARE(released->account()->apps().size(), rows - 1);
        // Writes the kept "edited here" name.
        view.save();
    }

    // Ended contexts leave their connections to the next ones: what those read must be the file
    // as it is now, whatever the connection read or wrote before.
    void aConnectionPassedOnReadsTheFileAsItIsNow()
    {
        auto container = open();
        // A second Container on the same file gives writes from other connections, like another
        // process.
        auto writer = std::make_unique<Container>(QStringLiteral("Vantorel"), storeModel(), container->storePath());
        const auto addApp = [](Container &store, const QString &name) {
            store.performBackgroundTask([name](Context &c) {
                auto *app = c.insert<ManagedApp>();
                app->setName(name);
                c.save();
            }).waitForFinished();
        };
        addApp(*container, QStringLiteral("a"));
        for (const QString &name : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
            // Read, end the context, let another connection write, read again in a new context.
            QCOMPARE(container->performBackgroundTask(appNames).result().size(), appNames(container->viewContext()).size());
            addApp(*writer, name);
            // Each new name ("b", "c", "d") sorts after all earlier ones, so it must be last if
            // the passed-on connection sees the writer's row.
            QCOMPARE(container->performBackgroundTask(appNames).result().last(), name);
        }
        // A context that ends inside a failed write leaves nothing open to the next.
        const ObjectId account = container->performBackgroundTask([](Context &c) {
            auto *row = c.insert<ManagedAccount>();
            c.save();
            return row->objectId();
        }).result();
        // Inside the task, the writer deletes the account before c saves, so c's save throws. The
        // StoreError reaches the test through waitForFinished.
        QVERIFY_THROWS_EXCEPTION(StoreError, container->performBackgroundTask([&](Context &c) {
            ManagedAccount *owner = c.existingObject<ManagedAccount>(account);
            writer->performBackgroundTask([account](Context &other) {
                other.deleteObject(other.existingObject(account));
                other.save();
            }).waitForFinished();
            auto *app = c.insert<ManagedApp>();
            app->setName(QStringLiteral("never"));
            app->setAccount(owner);
            c.save();
        }).waitForFinished());
        // The writer must still be able to write after the failed context ended.
        addApp(*writer, QStringLiteral("e"));
        // "never" is absent, and "e" from the other connection is visible in a new context.
        QCOMPARE(container->performBackgroundTask(appNames).result(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));
    }

    // A task's future finishes before the task, and the context it ends, are taken down on the
    // context's thread; a program leaving at that moment met Qt's globals already gone.
    void backgroundWorkIncludesTakingDownAFinishedTask()
    {
        auto container = open();
        // The destructor of the last copy other than the test's own sleeps 300 ms before setting
        // the flag. This makes the task's teardown slow enough to happen after its future has
        // finished.
        struct SlowToDestroy {
            std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);
            SlowToDestroy() = default;
            SlowToDestroy(const SlowToDestroy &) = default;
            SlowToDestroy(SlowToDestroy &&other) noexcept = default;
            ~SlowToDestroy()
            {
                // use_count 2 means this copy and the test's watched are the only two left.
                if (destroyed.use_count() == 2) {  // the last copy but the test's own
                    QThread::msleep(300);
                    destroyed->store(true);
                }
            }
        };
        const SlowToDestroy watched;
        // held is a copy of watched that lives in the task, so the task's teardown runs the slow
        // destructor.
        QFuture<int> done = container->performBackgroundTask([held = watched](Context &) { return 1; });
        done.waitForFinished();
        // The future has finished but the task holding the copy has not been taken down yet.
        QVERIFY(!watched.destroyed->load());
        // waitForBackgroundWork returns true only once that teardown has finished, within the 10 s
        // allowed.
        QVERIFY(platform::waitForBackgroundWork(std::chrono::seconds(10)));
        QVERIFY(watched.destroyed->load());
    }

    // A background context's work waits behind the GUI thread when both want a core.
    void backgroundContextsRunBehindTheMainThread()
    {
#ifdef Q_OS_LINUX
        const int mainNice = getpriority(PRIO_PROCESS, id_t(getpid()));
        // 19 is the highest nice value on Linux, so no thread could run at a lower priority than
        // the process.
        if (mainNice >= 19)
            QSKIP("the process runs at the weakest priority already");
        auto container = open();
        // getpriority with the thread id from SYS_gettid reads the nice value of the context's own
        // thread rather than the process's.
        const int contextNice = container->newBackgroundContext()->performAndWait(
            [](Context &) { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); });
        // A higher nice value means a lower priority; the message shows both values.
        QVERIFY2(contextNice > mainNice, qPrintable(QStringLiteral("%1 against %2").arg(contextNice).arg(mainNice)));
#else
        QSKIP("thread priorities are set on Linux only");
#endif
    }
};

VANTOREL_TEST_MAIN(ContextTest)
#include "tst_context.moc"
