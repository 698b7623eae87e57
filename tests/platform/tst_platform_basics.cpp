/*
 * Checks the platform layer's basic services, one slot each. An error thrown on a pool thread must
 * reach the waiting thread with its fields and its dynamic type. Error::from wraps foreign
 * exceptions. A group folder is made under the generic data location and refused when it cannot be
 * made. User defaults keep stored values over registered ones, signal each change by key, and a
 * suite reads writes made through another QSettings on its file. A worker thread's background
 * priority and the cross-pool background wait are also checked. The defaults slots share the one
 * object that UserDefaults::standard() returns.
 */
#include "platform/AppGroup.h"
#include "platform/Error.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace platform;

namespace {
// A subclass, to check that nothing slices it on its way through a future.
class DerivedError : public Error {
public:
    // The code 42 is fixed, so the catch in the test can tell that a whole DerivedError arrived
    // and not a base copy.
    DerivedError() : Error(QStringLiteral("Derived"), 42, QStringLiteral("derived text")) {}
    // The future stores an exception through clone() and rethrows it through raise(); both
    // overrides work on the derived type, so the caught object is still a DerivedError.
    void raise() const override { throw *this; }
    DerivedError *clone() const override { return new DerivedError(*this); }
};

#ifdef Q_OS_LINUX
// Returns the nice value of a process or thread id, or INT_MIN when the read fails.
int niceOf(long thread)
{
    // -1 is a valid nice value, so only errno can tell a failure apart; it must be cleared because
    // a successful call leaves it as it was.
    errno = 0;
    // On Linux, a thread id passed as PRIO_PROCESS addresses that one thread, which lets the tests
    // read per-thread values.
    const int value = getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? value : INT_MIN;
}

// The calling thread's nice value after it asked for background priority.
int niceAfterBackgroundPriority()
{
    platform::useBackgroundPriority();
    // gettid is reached through syscall to get the kernel thread id that getpriority accepts.
    return niceOf(syscall(SYS_gettid));
}
#endif

// Which thread asks for background priority, one per row of backgroundPriority.
enum class Caller { backgroundThread, threadOfLoweredThread, mainThread };
}  // namespace

class PlatformBasicsTest : public QObject {
    Q_OBJECT
private slots:
    void errorCrossesFutureIntact()
    {
        // The return type is spelled out because the body only throws.
        QFuture<int> future = QtConcurrent::run([]() -> int {
            throw UrlError::make(UrlError::TimedOut, QStringLiteral("The request timed out."));
        });
        try {
            // waitForFinished rethrows what the task stored, so QFAIL runs only when nothing was
            // thrown.
            future.waitForFinished();
            QFAIL("no exception");
        } catch (const Error &error) {
            QCOMPARE(error.domain(), UrlError::domain);
            QCOMPARE(error.code(), qint64(-1001));
            QCOMPARE(error.localizedDescription(), QStringLiteral("The request timed out."));
            // what() must give the UTF-8 bytes of the localized description.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The request timed out."));
        }

        QFuture<void> derived = QtConcurrent::run([] { throw DerivedError(); });
        bool caughtDerived = false;
        try {
            derived.waitForFinished();
        } catch (const DerivedError &error) {
            // The flag is set only inside this catch, so a throw of another type, or none, leaves
            // it false.
            caughtDerived = error.code() == 42;
        }
        QVERIFY(caughtDerived);
    }

    void foreignExceptionsBecomeGenericErrors()
    {
        // A standard exception keeps its what() text as the description; its code only has to
        // differ from NotConnectedToInternet.
        const Error error = Error::from(std::runtime_error("disk on fire"));
        QCOMPARE(error.localizedDescription(), QStringLiteral("disk on fire"));
        QVERIFY(error.code() != UrlError::NotConnectedToInternet);
        // An Error passed in keeps its domain and code; the test pins Cancelled to -999.
        const Error same = Error::from(UrlError::make(UrlError::Cancelled, QStringLiteral("cancelled")));
        QCOMPARE(same.code(), qint64(-999));
        QCOMPARE(same.domain(), UrlError::domain);
    }

    void groupFolderIsCreatedAndReused()
    {
        // The first call creates the folder, and the repeat call below must return the same path.
        const auto first = AppGroup::containerPath(QStringLiteral("group.test.one"));
        QVERIFY(first.has_value());
        QVERIFY(QFileInfo(*first).isDir());
        QVERIFY(first->startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        QCOMPARE(AppGroup::containerPath(QStringLiteral("group.test.one")), first);
        // A name with a parent step gets no folder, even though it would resolve to a path.
        QVERIFY(!AppGroup::containerPath(QStringLiteral("../escape")).has_value());
    }

    void groupFolderUnavailableWhenItCannotBeCreated()
    {
        // A plain file where the folder should be: mkpath fails even for root.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // The base is made first so the blocker file can be written, and the file then takes the
        // folder's path.
        QDir().mkpath(base);
        QFile blocker(QDir(base).filePath(QStringLiteral("group.test.blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AppGroup::containerPath(QStringLiteral("group.test.blocked")).has_value());
        // A group without a folder also gets no defaults suite.
        QCOMPARE(UserDefaults::suite(QStringLiteral("group.test.blocked")), nullptr);
    }

    void registeredDefaultsNeverOverrideStoredValues()
    {
        UserDefaults &defaults = UserDefaults::standard();
        // The stored false is written before registering and must still win over the registered
        // true.
        defaults.setValue(QStringLiteral("showNotifications"), false);
        defaults.registerDefaults({{QStringLiteral("showNotifications"), true},
                                   {QStringLiteral("loadReviewsAtLaunch"), true},
                                   {QStringLiteral("sortOrderSetting"), 1}});
        QCOMPARE(defaults.boolValue(QStringLiteral("showNotifications")), false);
        QCOMPARE(defaults.boolValue(QStringLiteral("loadReviewsAtLaunch")), true);
        QCOMPARE(defaults.integerValue(QStringLiteral("sortOrderSetting")), 1);
        // A key with no stored and no registered value reads as false, and value() returns an
        // invalid QVariant.
        QCOMPARE(defaults.boolValue(QStringLiteral("neverRegistered")), false);
        QVERIFY(!defaults.value(QStringLiteral("neverRegistered")).isValid());

        // Removing the stored value brings the registered default back.
        defaults.removeValue(QStringLiteral("showNotifications"));
        QCOMPARE(defaults.boolValue(QStringLiteral("showNotifications")), true);
    }

    void changeSignalNamesTheKey()
    {
        UserDefaults &defaults = UserDefaults::standard();
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        defaults.setValue(QStringLiteral("enableTranslationSupport"), false);
        defaults.removeValue(QStringLiteral("enableTranslationSupport"));
        // The set and the removal each emit exactly once.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("enableTranslationSupport"));
    }

    void suiteSeesWritesOfAnotherWriter()
    {
        UserDefaults *suite = UserDefaults::suite(QStringLiteral("group.test.shared"));
        QVERIFY(suite);
        // The same name gives the same pointer, so the suite object is shared.
        QCOMPARE(UserDefaults::suite(QStringLiteral("group.test.shared")), suite);
        QCOMPARE(suite->doubleValue(QStringLiteral("lastFullDownloadDate")), 0.0);

        // Another process writes the same file through its own settings object.
        {
            // The block ends this object, and its destructor syncs the write to the file before
            // the suite reads it.
            QSettings other(suite->fileName(), QSettings::IniFormat);
            other.setValue(QStringLiteral("lastFullDownloadDate"), 812345678.5);
        }
        // The suite must return the file's new value, not one it held before.
        QCOMPARE(suite->doubleValue(QStringLiteral("lastFullDownloadDate")), 812345678.5);
        suite->setValue(QStringLiteral("lastLiteDownloadDate"), 42.25);
        // A fresh reader sees the suite's write, so setValue has reached the file by the time it
        // returns.
        QSettings reader(suite->fileName(), QSettings::IniFormat);
        QCOMPARE(reader.value(QStringLiteral("lastLiteDownloadDate")).toDouble(), 42.25);
    }

    // A background thread goes behind the main thread, once: a thread it starts inherits its
    // value and goes no further. The main thread never moves.
    void backgroundPriority_data()
    {
        QTest::addColumn<Caller>("caller");
        QTest::newRow("a background thread") << Caller::backgroundThread;
        QTest::newRow("a thread started by a lowered thread") << Caller::threadOfLoweredThread;
        QTest::newRow("the main thread") << Caller::mainThread;  // last: a fault here would stay
    }
    void backgroundPriority()
    {
#ifdef Q_OS_LINUX
        QFETCH(Caller, caller);
        // On Linux the main thread's id equals the process id, so this is the main thread's nice
        // value.
        const int mainNice = niceOf(getpid());
        QVERIFY(mainNice != INT_MIN);
        switch (caller) {
        case Caller::backgroundThread: {
            // At 19 a lowered thread could go no higher, so the comparison below could not hold.
            if (mainNice >= 19)
                QSKIP("the process runs at the weakest priority already");
            int nice = INT_MIN;
            // A new thread starts with its creator's nice value, so this one starts at mainNice
            // before it asks.
            std::thread([&] { nice = niceAfterBackgroundPriority(); }).join();
            QVERIFY2(nice > mainNice, qPrintable(QStringLiteral("%1 against %2").arg(nice).arg(mainNice)));
            break;
        }
        case Caller::threadOfLoweredThread: {
            // INT_MIN here also means the thread never stored a value.
            int parent = INT_MIN, child = INT_MIN;
            std::thread([&] {
                parent = niceAfterBackgroundPriority();
                std::thread([&] { child = niceAfterBackgroundPriority(); }).join();
            }).join();
            QVERIFY(parent != INT_MIN);
            // The child starts at the parent's lowered value, and its own call must leave it
            // there.
            QCOMPARE(child, parent);
            break;
        }
        case Caller::mainThread:
            // Run on the test's main thread: the value after the call must equal the one read
            // before it.
            QCOMPARE(niceAfterBackgroundPriority(), mainNice);
            break;
        }
#else
        QSKIP("thread priorities are set on Linux only");
#endif
    }

    // Work that hands more work to another pool on its way out is waited for too; work that does
    // not end within the limit makes the wait give up on time.
    void backgroundWorkIsWaitedForAcrossPools()
    {
        // A one-thread pool, so the spinning task below holds its only thread.
        QThreadPool *pool = platform::newLongLivedPool(QStringLiteral("test"), 1);
        std::atomic<bool> release = false, handedOnDone = false;
        // The task spins until released, then hands a 200 ms task to the global pool; the wait has
        // to cover both pools.
        pool->start([&] {
            while (!release)
                QThread::msleep(5);
            QThreadPool::globalInstance()->start([&] {
                QThread::msleep(200);
                handedOnDone = true;
            });
        });

        QElapsedTimer timer;
        timer.start();
        // While the task spins, the 150 ms limit runs out and the wait returns false.
        QVERIFY(!platform::waitForBackgroundWork(std::chrono::milliseconds(150)));
        // The elapsed time must be at least about the limit, allowing 10 ms of timer slack, and
        // far below 2 s, so the wait gave up on time rather than waiting for the work.
        QVERIFY(timer.elapsed() >= 140 && timer.elapsed() < 2000);

        release = true;
        // After the release the task ends and starts its hand-off; handedOnDone being true once
        // the wait returns shows the wait covered the global pool too.
        QVERIFY(platform::waitForBackgroundWork(std::chrono::seconds(10)));
        QVERIFY(handedOnDone);
    }
};

// Builds main() for this class using the test support header's macro.
VANTOREL_TEST_MAIN(PlatformBasicsTest)
#include "tst_platform_basics.moc"
