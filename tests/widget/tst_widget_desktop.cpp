// The widget's desktop run in this process: the menu's Close ends it and takes it off the login
// items; the size family and the place of its window come back at the next start, whole on a
// screen present (the test runs on two screens: 1920x1080 and 1280x1024 to its right).
#include "Fennick/Persistence/PersistenceController.h"
#include "platform/LoginItem.h"
#include "platform/ScreenPlacement.h"
#include "platform/UserDefaults.h"
#include "platform/widgethost/WidgetHost.h"
#include "support/TestHome.h"
#include "widget/Desktop.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <functional>

using platform::widgetkit::WidgetFamily;
using platform::widgetkit::WidgetHost;

namespace {
// The outcome of one widget run: its exit code, and whether it ended without the 10 s guard.
struct Run {
    int code = -1;
    bool endedByItself = false;
};

// The first visible WidgetHost among the top-level windows, or null while none is shown.
WidgetHost *shownHost()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *host = qobject_cast<WidgetHost *>(window); host && host->isVisible())
            return host;
    }
    return nullptr;
}

// Runs the widget; `whileOpen` gets its window once it is shown. A run that has not ended 10 s
// later is ended from outside.
Run runWidget(const std::function<void(WidgetHost &)> &whileOpen)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Quitting the loop that runOnDesktop runs makes a hung run return instead of blocking the
    // suite; the flag tells the caller it happened.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    QTimer poll;
    // Polls because the window appears only after runOnDesktop has started its loop; stopping
    // first makes whileOpen run once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (WidgetHost *host = shownHost()) {
            poll.stop();
            whileOpen(*host);
        }
    });
    poll.start(20);
    Run run;
    // Blocks in the widget's event loop, where both timers above fire; both are destroyed on
    // return, so no callback outlives the run.
    run.code = Glimmerwick::runOnDesktop();
    run.endedByItself = !timedOut;
    return run;
}

// As a user drags it where the window manager leaves that to the window (offscreen).
void dragBy(WidgetHost &host, QPoint offset)
{
    // 10,10 lies inside the window, so the press lands on the host.
    const QPointF inside(10, 10);
    const auto send = [&](QEvent::Type type, QPointF moved, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, inside + moved, host.mapToGlobal(inside) + moved, button, held, Qt::NoModifier);
        QApplication::sendEvent(&host, &event);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(offset), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(offset), Qt::LeftButton, Qt::NoButton);
}

QString autostartEntry()
{
    // The widget's entry file in the login items folder.
    return platform::LoginItem::autostartFolder() + QStringLiteral("/glimmerwick.desktop");
}
}  // namespace

class WidgetDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Creates the shared persistence controller before the first run.
        Fennick::PersistenceController::shared();
        // The placement rows below assume exactly these two screens.
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    void closeEndsTheRunAndTakesTheWidgetOffTheLoginItems()
    {
        bool entryWhileOpen = false;
        const Run run = runWidget([&](WidgetHost &host) {
            // Read while the widget is open: it must have put itself on the login items by then.
            entryWhileOpen = QFileInfo::exists(autostartEntry());
            // Triggered inside the run, so it goes the same way as the menu's Close.
            host.closeAction()->trigger();
        });
        QVERIFY(run.endedByItself);
        // Exit code 0 with no timeout shows that Close ended the run.
        QCOMPARE(run.code, 0);
        QVERIFY(entryWhileOpen);
        QVERIFY(!QFileInfo::exists(autostartEntry()));
    }

    // The desktop's own startup tool turned the widget's entry off, in the entry or with a file of
    // the key alone; opening the widget must not turn it on again.
    void anEntryTurnedOffStaysOffWhileTheWidgetIsOpen_data()
    {
        QTest::addColumn<QByteArray>("turnedOff");
        QTest::addColumn<bool>("withExec");
        QTest::newRow("Hidden") << QByteArray("Hidden=true") << true;
        QTest::newRow("GNOME") << QByteArray("X-GNOME-Autostart-enabled=false") << true;
        QTest::newRow("Hidden alone") << QByteArray("Hidden=true") << false;
        QTest::newRow("GNOME alone") << QByteArray("X-GNOME-Autostart-enabled=false") << false;
    }
    void anEntryTurnedOffStaysOffWhileTheWidgetIsOpen()
    {
        QFETCH(QByteArray, turnedOff);
        QFETCH(bool, withExec);
        QVERIFY(QDir().mkpath(platform::LoginItem::autostartFolder()));
        // With Exec, the entry names this executable the way the widget's own would; without it,
        // the file holds only the header and the off key.
        const QByteArray entry = withExec ? "[Desktop Entry]\nType=Application\nName=Latest Reviews\nExec="
                                                + platform::LoginItem::execValue(QCoreApplication::applicationFilePath())
                                                + '\n' + turnedOff + '\n'
                                          : "[Desktop Entry]\n" + turnedOff + '\n';
        QFile file(autostartEntry());
        // The whole entry is on disk before the run starts.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(entry) == entry.size());
        file.close();

        QByteArray whileOpen;
        QVERIFY(runWidget([&](WidgetHost &host) {
                    // Read during the run, where the widget would have rewritten the entry by
                    // then.
                    if (file.open(QIODevice::ReadOnly))
                        whileOpen = file.readAll();
                    file.close();
                    host.closeAction()->trigger();
                }).endedByItself);
        // Byte for byte the same as written.
        QCOMPARE(whileOpen, entry);
    }

    void sizeAndPlaceComeBackAtTheNextStart()
    {
        QPoint place;
        QVERIFY(runWidget([&](WidgetHost &host) {
                    host.setFamily(WidgetFamily::systemLarge);
                    // Dragged by 70,40 after the family change, so the kept place belongs to the
                    // Large window.
                    dragBy(host, QPoint(70, 40));
                    place = host.pos();
                    host.closeAction()->trigger();
                }).endedByItself);
        // A null point would mean whileOpen never ran.
        QVERIFY(!place.isNull());

        // Starts as Small, so a Large result can only come from what the first run kept.
        WidgetFamily family = WidgetFamily::systemSmall;
        QPoint shownAt;
        QSize size;
        QVERIFY(runWidget([&](WidgetHost &host) {
                    family = host.family();
                    shownAt = host.pos();
                    size = host.size();
                    host.move(0, 0);  // a place the window manager reports in passing, not the user's
                    host.closeAction()->trigger();
                }).endedByItself);
        QCOMPARE(family, WidgetFamily::systemLarge);
        QCOMPARE(size, platform::widgetkit::displaySize(WidgetFamily::systemLarge));
        QCOMPARE(shownAt, place);

        // A third run shows that the move to 0,0 was not kept.
        QVERIFY(runWidget([&](WidgetHost &host) {
                    shownAt = host.pos();
                    host.closeAction()->trigger();
                }).endedByItself);
        QCOMPARE(shownAt, place);
    }

    void keptPlaceComesBackWholeOnAScreen_data()
    {
        QTest::addColumn<QPoint>("kept");
        QTest::addColumn<QList<QRect>>("areas");  // empty: the screens' own
        QTest::addColumn<QPoint>("expected");  // null: where a widget without a kept place shows

        // The Large widget is 364x382.
        const QList<QRect> screens;
        QTest::newRow("inside the first screen") << QPoint(300, 200) << screens << QPoint(300, 200);
        QTest::newRow("inside the second screen") << QPoint(2500, 300) << screens << QPoint(2500, 300);
        // Pulled to 1920 - 364 = 1556 and 1080 - 382 = 698, because the first screen's own area
        // here is the full 1920x1080.
        QTest::newRow("off the corner of the first screen") << QPoint(1700, 900) << screens << QPoint(1556, 698);
        // Overlap is 20x80 on the first screen and 344x24 on the second, so it goes to the second:
        // x = 1920 and y = 1024 - 382 = 642.
        QTest::newRow("mostly on the second screen") << QPoint(1900, 1000) << screens << QPoint(1920, 642);
        // Its bottom would be 1282, past 1024, so y = 1024 - 382 = 642.
        QTest::newRow("off the bottom of the second screen") << QPoint(2500, 900) << screens << QPoint(2500, 642);
        // Its right edge would be 3364, past 3200, so x = 3200 - 364 = 2836.
        QTest::newRow("off the right of the second screen") << QPoint(3000, 300) << screens << QPoint(2836, 300);
        // Its top at 1050 lies below the second screen's 1024, and it is right of the first, so it
        // touches no screen.
        QTest::newRow("below the shorter second screen") << QPoint(2500, 1050) << screens << QPoint();
        // 4000 lies right of both screens.
        QTest::newRow("on a screen that is gone") << QPoint(4000, 300) << screens << QPoint();
        // The given first area ends at 1040 above a panel, so y = 1040 - 382 = 658.
        QTest::newRow("on the first screen, under its panel")
            << QPoint(300, 680) << QList<QRect>{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)} << QPoint(300, 658);
    }
    void keptPlaceComesBackWholeOnAScreen()
    {
        QFETCH(QPoint, kept);
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, expected);
        auto &defaults = platform::UserDefaults::standard();
        defaults.setValue(QStringLiteral("widgetFamily"), int(WidgetFamily::systemLarge));
        // For null rows, a run with no kept place shows the default place, which then becomes the
        // expected corner.
        if (expected.isNull()) {
            defaults.removeValue(QStringLiteral("widgetPosition"));
            QVERIFY(runWidget([&](WidgetHost &host) {
                        expected = host.pos();
                        host.closeAction()->trigger();
                    }).endedByItself);
        }
        defaults.setValue(QStringLiteral("widgetPosition"), kept);

        // An empty list brings back the screens' own areas, and the guard restores it even when a
        // check fails.
        platform::setAvailableAreasForTesting(areas);
        const auto screensBack = qScopeGuard([] { platform::setAvailableAreasForTesting({}); });
        QRect shown;
        QVERIFY(runWidget([&](WidgetHost &host) {
                    // frameGeometry includes any window frame, so its corner is the window's place
                    // on the screen.
                    shown = host.frameGeometry();
                    host.closeAction()->trigger();
                }).endedByItself);
        QCOMPARE(shown.size(), platform::widgetkit::displaySize(WidgetFamily::systemLarge));
        QCOMPARE(shown.topLeft(), expected);
        const QList<QScreen *> screens = QGuiApplication::screens();
        // In every row the whole window must lie inside one screen's available area.
        QVERIFY(std::any_of(screens.cbegin(), screens.cend(),
                            [&](QScreen *screen) { return screen->availableGeometry().contains(shown); }));
    }
};

VANTOREL_TEST_MAIN_WITH(QApplication, WidgetDesktopTest)
#include "tst_widget_desktop.moc"
