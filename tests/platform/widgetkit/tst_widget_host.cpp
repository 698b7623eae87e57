/*
 * Drives the widget host against a provider that answers on a pool thread and counts timeline
 * requests. The host shows a placeholder at once, then shows the timeline's entries as their dates
 * come. It reloads at the policy's date or when WidgetCenter sends a reload request to a listening
 * host. Tests swap in a clock and shorten the due-check interval to act out a machine that slept,
 * and check that the reload timer and the clock check together bring only one reload. Others check
 * that the family sizes the window and is kept for the next host, that a press-move-release drags
 * the window, and that render draws without asking the provider.
 */
#include "platform/UserDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgethost/WidgetHost.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtConcurrent>
#include <atomic>

using namespace platform::widgetkit;

namespace {
struct TextEntry {
    QDateTime date;
    QString text;
};

// Answers from a worker thread, as a real provider does; counts the requests.
class CountingProvider : public TimelineProvider<TextEntry> {
public:
    // Atomic because the test reads it while the host's requests increment it.
    std::atomic<int> timelines{0};
    // Served as the next timeline when not empty; otherwise one entry "timeline N", dated now, is
    // made, where N is the request's number.
    QList<TextEntry> nextEntries;
    // The reload date sent with each timeline, an hour ahead unless a test sets it.
    QDateTime nextReload = QDateTime::currentDateTimeUtc().addSecs(3600);
    int answerAfterMs = 0;  // a download takes a while

    TextEntry placeholder(const TimelineContext &) override
    {
        return {QDateTime::currentDateTimeUtc(), QStringLiteral("placeholder")};
    }
    void getSnapshot(const TimelineContext &context, std::function<void(TextEntry)> completion) override
    {
        // A snapshot is the first entry of a fresh timeline, so it also counts as a timeline
        // request.
        getTimeline(context, [completion](Timeline<TextEntry> t) { completion(t.entries.first()); });
    }
    void getTimeline(const TimelineContext &, std::function<void(Timeline<TextEntry>)> completion) override
    {
        // The count rises when the request is made, before the answer is scheduled, so tests can
        // see a request whose answer is still pending.
        const int number = ++timelines;
        auto entries = nextEntries;
        if (entries.isEmpty())
            entries = {{QDateTime::currentDateTimeUtc(), QStringLiteral("timeline %1").arg(number)}};
        // Entries, reload date and delay are copied now, so a test that changes them later affects
        // only the next request.
        const QDateTime reload = nextReload;
        (void)QtConcurrent::run([completion, entries, reload, delay = answerAfterMs] {
            QThread::msleep(delay);
            // The completion is called on the pool thread, not on the host's thread.
            completion({entries, ReloadPolicy::after(reload)});
        });
    }
};

// The view is a label reading "text/Family", so tests can read both the entry and the family from
// the shown widget.
WidgetConfiguration configurationFor(std::shared_ptr<CountingProvider> provider)
{
    return makeConfiguration<TextEntry>(
        QStringLiteral("TestWidget"), QStringLiteral("Test"), QString(),
        {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}, provider,
        [](const TextEntry &entry, WidgetFamily family) -> QWidget * {
            auto *label = new QLabel(entry.text + QLatin1Char('/') + familyName(family));
            label->setObjectName(QStringLiteral("entry"));
            return label;
        });
}

// Empty while the host has no view or its view is not a QLabel.
QString shownText(const WidgetHost &host)
{
    auto *label = qobject_cast<QLabel *>(host.currentView());
    return label ? label->text() : QString();
}
}  // namespace

class WidgetHostTest : public QObject {
    Q_OBJECT
private slots:
    void placeholderFirstThenTimeline()
    {
        auto provider = std::make_shared<CountingProvider>();
        WidgetHost host(configurationFor(provider));
        // The placeholder is shown as soon as the constructor returns, before any timeline
        // arrives.
        QCOMPARE(shownText(host), QStringLiteral("placeholder/Small"));
        // QTRY keeps the event loop running until the answer from the pool thread is shown.
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 1/Small"));
        QCOMPARE(provider->timelines.load(), 1);
        QCOMPARE(host.size(), displaySize(WidgetFamily::systemSmall));
    }

    void reloadRequestOverTheSocketMakesANewTimeline()
    {
        WidgetCenter::reloadAllTimelines();  // nobody listens yet: nothing happens, no error
        auto provider = std::make_shared<CountingProvider>();
        WidgetHost host(configurationFor(provider));
        // The host must be listening before a reload request can reach it.
        QVERIFY(host.listen());
        QTRY_COMPARE(provider->timelines.load(), 1);
        QSignalSpy applied(&host, &WidgetHost::timelineApplied);
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 1/Small"));

        // The call returns at once; the message goes out from the event loop.
        WidgetCenter::reloadAllTimelines();
        QTRY_COMPARE(provider->timelines.load(), 2);
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 2/Small"));

        // A worker thread has no event loop of its own; its request still goes out.
        QFuture<void> sender = QtConcurrent::run([] { WidgetCenter::reloadAllTimelines(); });
        sender.waitForFinished();
        QTRY_COMPARE(provider->timelines.load(), 3);
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 3/Small"));
    }

    void reloadDateAndEntryDatesAreHonoured()
    {
        auto provider = std::make_shared<CountingProvider>();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One entry already due, 10 s ago, and one due in 300 ms; the reload at 600 ms comes after
        // both.
        provider->nextEntries = {{now.addSecs(-10), QStringLiteral("now")},
                                 {now.addMSecs(300), QStringLiteral("soon")}};
        provider->nextReload = now.addMSecs(600);
        WidgetHost host(configurationFor(provider));
        QTRY_COMPARE(shownText(host), QStringLiteral("now/Small"));
        QTRY_COMPARE(shownText(host), QStringLiteral("soon/Small"));
        // At least two, because every later timeline carries the same 600 ms reload date, which
        // has already passed, so further reloads may follow.
        QTRY_VERIFY(provider->timelines.load() >= 2);  // the reload date passed
    }

    // The timers stand still while the machine sleeps; the wall clock does not.
    void datesThatPassedDuringSleepAreCaughtUp_data()
    {
        QTest::addColumn<int>("sleptSeconds");
        QTest::addColumn<int>("timelines");
        QTest::addColumn<QString>("shown");
        // 3500 s is short of the second entry at 3600 s.
        QTest::newRow("nothing due yet") << 3500 << 1 << QStringLiteral("first/Small");
        // 3700 s is past the second entry at 3600 s but short of the reload at 7200 s.
        QTest::newRow("next entry due") << 3700 << 1 << QStringLiteral("second/Small");
        // 7300 s is past the reload at 7200 s, so a second timeline is asked for and its generated
        // entry is shown.
        QTest::newRow("reload due") << 7300 << 2 << QStringLiteral("timeline 2/Small");
    }
    void datesThatPassedDuringSleepAreCaughtUp()
    {
        QFETCH(int, sleptSeconds);
        QFETCH(int, timelines);
        QFETCH(QString, shown);
        auto provider = std::make_shared<CountingProvider>();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        provider->nextEntries = {{now.addSecs(-10), QStringLiteral("first")},
                                 {now.addSecs(3600), QStringLiteral("second")}};
        provider->nextReload = now.addSecs(7200);
        WidgetHost host(configurationFor(provider));
        QTRY_COMPARE(shownText(host), QStringLiteral("first/Small"));

        // The next timeline is made after the wake-up, and its download takes a while.
        provider->nextEntries.clear();
        provider->nextReload = now.addSecs(sleptSeconds + 7200);
        provider->answerAfterMs = 100;
        // The host's clock jumps ahead while its timers, set for real time, have not fired.
        host.setClock([now, sleptSeconds] { return now.addSecs(sleptSeconds); });
        // Frequent checks, so the jump is seen well within the test's waits.
        host.setDueCheckInterval(std::chrono::milliseconds(10));
        QTRY_COMPARE(shownText(host), shown);
        QTest::qWait(300);  // many checks, and the download's answer
        QCOMPARE(shownText(host), shown);
        // An exact count: the checks that run while the 100 ms download is pending must not ask
        // again.
        QCOMPARE(provider->timelines.load(), timelines);
    }

    // The reload timer and the clock check both see the same reload date; one reload follows,
    // whichever comes first, also while the download runs.
    void timerAndClockCheckReloadOnce_data()
    {
        QTest::addColumn<int>("clockAheadMs");
        // The clock runs 150 ms behind, so the timer fires first and the check reaches the date
        // later.
        QTest::newRow("timer first") << -150;
        // The clock runs 150 ms ahead, so the check sees the date before the timer fires.
        QTest::newRow("clock check first") << 150;
    }
    void timerAndClockCheckReloadOnce()
    {
        QFETCH(int, clockAheadMs);
        auto provider = std::make_shared<CountingProvider>();
        // The first timeline reloads in 800 ms.
        provider->nextReload = QDateTime::currentDateTimeUtc().addMSecs(800);
        WidgetHost host(configurationFor(provider));
        host.setDueCheckInterval(std::chrono::milliseconds(10));
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 1/Small"));
        // The clock moves after the timer was set: the check sees the reload date before or after it.
        host.setClock([clockAheadMs] { return QDateTime::currentDateTimeUtc().addMSecs(clockAheadMs); });
        // The second timeline's reload is an hour away, so a third request could only come from
        // both triggers firing.
        provider->nextReload = QDateTime::currentDateTimeUtc().addSecs(3600);
        // A 500 ms download keeps the reload pending while the other trigger arrives.
        provider->answerAfterMs = 500;
        QTRY_COMPARE(shownText(host), QStringLiteral("timeline 2/Small"));
        QTest::qWait(300);
        // Exactly two: the timer and the check together brought one reload.
        QCOMPARE(provider->timelines.load(), 2);
    }

    void familyIsRememberedAndResizesTheWindow()
    {
        auto provider = std::make_shared<CountingProvider>();
        {
            WidgetHost host(configurationFor(provider));
            host.setFamily(WidgetFamily::systemLarge);
            // The window takes the family's display size at once.
            QCOMPARE(host.size(), displaySize(WidgetFamily::systemLarge));
            QVERIFY(shownText(host).endsWith(QStringLiteral("/Large")));
        }
        // Built after the first host is gone, it reads the family that the first host kept.
        WidgetHost again(configurationFor(provider));
        QCOMPARE(again.family(), WidgetFamily::systemLarge);
        // Puts the family back to Small, which the other tests expect.
        again.setFamily(WidgetFamily::systemSmall);
    }

    // Where the window manager cannot move the frameless window, it follows the pointer.
    void draggingMovesTheWindow()
    {
        auto provider = std::make_shared<CountingProvider>();
        WidgetHost host(configurationFor(provider));
        host.move(100, 100);
        host.show();
        // The start position is read only after exposure, so it is where the window was actually
        // placed.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QPoint start = host.pos();
        const QPointF inside(10, 10);
        const auto send = [&](QEvent::Type type, QPointF offset, Qt::MouseButton button, Qt::MouseButtons held) {
            // Both the local and the global position move by the offset, as a real drag's would.
            QMouseEvent event(type, inside + offset, host.mapToGlobal(inside) + offset, button, held, Qt::NoModifier);
            QApplication::sendEvent(&host, &event);
        };
        send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {40, 30}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {40, 30}, Qt::LeftButton, Qt::NoButton);
        // The window moved by exactly the pointer's offset from the press.
        QCOMPARE(host.pos(), start + QPoint(40, 30));
        send(QEvent::MouseMove, {80, 80}, Qt::NoButton, Qt::NoButton);  // released: stays put
        QCOMPARE(host.pos(), start + QPoint(40, 30));
    }

    void rendersAnEntryWithoutAWindow()
    {
        auto provider = std::make_shared<CountingProvider>();
        const auto configuration = configurationFor(provider);
        // AnyEntry carries the date and the typed entry; the TextEntry's own date is left null
        // because the view shows only the text.
        const AnyEntry entry{QDateTime::currentDateTimeUtc(), TextEntry{{}, QStringLiteral("x")}};
        for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
            const QImage image = WidgetHost::render(configuration, entry, family);
            // Dividing by the device pixel ratio gives the logical size, so the check also holds
            // on high-DPI screens.
            QCOMPARE(image.size() / image.devicePixelRatio(), displaySize(family));
        }
        QCOMPARE(provider->timelines.load(), 0);  // rendering asks the provider for nothing
    }
};

// The views are QWidgets, so the test needs a QApplication.
VANTOREL_TEST_MAIN_WITH(QApplication, WidgetHostTest)
#include "tst_widget_host.moc"
