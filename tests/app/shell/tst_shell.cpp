/*
 * Drives the desktop shell end to end in one process: each slot builds a VantorelApp, usually
 * through startApp, and checks menus, windows, settings, the tray item, notifications, link
 * handling and feedback sending through their visible effects. initTestCase points the session bus
 * at a private bus with a fake notification server before anything opens it, and installs a
 * handler that collects "Vantorel.app" log lines into appLog for later checks. cleanup destroys
 * the app after each slot and waits until no top-level widget is visible. Slot order matters: the
 * first slot needs defaults not yet registered in the process, and the last one quits the event
 * loop.
 */
#include "FakeEmailServer.h"
#include "FakeNotificationServer.h"
#include "Fennick/Endpoints.h"
#include "app/models/SettingsKeys.h"
#include "Fennick/Persistence/ManagedAccount.h"
#include "Fennick/Persistence/ManagedApp.h"
#include "Fennick/Persistence/ManagedAppVersion.h"
#include "Fennick/Persistence/ManagedReview.h"
#include "Fennick/Persistence/PersistenceController.h"
#include "Fennick/ReviewStateTracker.h"
#include "app/models/FeedbackViewModel.h"
#include "app/models/MainViewModel.h"
#include "app/models/SettingsTab.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/TrayItem.h"
#include "app/shell/VantorelApp.h"
#include "app/views/FeedbackView.h"
#include "app/views/LinkOpener.h"
#include "app/views/MainWindow.h"
#include "app/views/SettingsView.h"
#include "platform/Analytics.h"
#include "platform/ScreenPlacement.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/Updater.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Vantorel;
using platform::UserDefaults;

namespace {

// Menu contents as text: separators are "-", submenus "Title >".
QStringList describe(const QMenu *menu)
{
    QStringList items;
    // Walks the actions in menu order, so a compared list checks the layout exactly; a submenu's
    // own items are not expanded here.
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("-");
        else if (action->menu())
            items << action->text() + QStringLiteral(" >");
        else
            items << action->text();
    }
    return items;
}

// Searches all descendants by object name, so actions placed in nested menus are found too;
// returns null when no child has that name.
QAction *action(QWidget *window, const char *name)
{
    return window->findChild<QAction *>(QString::fromLatin1(name));
}

// Lines logged through the "Vantorel.app" category, kept for the checks of texts logged later.
QStringList appLog;
// Handler in place before recordAppLog was installed; every message is passed on to it, so output
// still reaches the console.
QtMessageHandler previousHandler = nullptr;
void recordAppLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // context.category is a C string, so it is compared by content; lines of other categories are
    // only forwarded.
    if (context.category && QByteArray(context.category) == "Vantorel.app")
        appLog << message;
    previousHandler(type, context, message);
}

// Runs the event loop until the application quits; false when it does not within 10 s.
bool runUntilQuit()
{
    bool timedOut = false;
    // Lives on this stack frame; on timeout it sets the flag and leaves the loop, while a normal
    // quit leaves the flag false.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    failsafe.start(10000);
    // Returns when anything calls quit or exit; only the flag decides the result, not the exit
    // code.
    QCoreApplication::exec();
    return !timedOut;
}

}  // namespace

// Member state outlives single slots: bus and notifications stay for the whole run, app is rebuilt
// per slot and reset in cleanup.
class ShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::PrivateBus> bus;
    // Tests read its request counts and recorded notifications, and invoke a notification's action
    // to act as a user click.
    std::unique_ptr<fakes::FakeNotificationServer> notifications;
    std::unique_ptr<VantorelApp> app;

    // Objects inserted through this shared context are the ones a later started app loads.
    static platform::store::Context &view()
    {
        return Fennick::PersistenceController::shared().container().viewContext();
    }

    // Builds the chain account, store app, version and review, with the review flagged new; the
    // identifier is "1" followed by the name's length, so "First" gives "15" and "Second" gives
    // "16". The review is returned so callers can keep its object id.
    static Fennick::ManagedReview *addAccountWithReview(const QString &name)
    {
        auto *account = view().insert<Fennick::ManagedAccount>();
        account->setName(name);
        auto *storeApp = view().insert<Fennick::ManagedApp>();
        storeApp->setName(name + QStringLiteral(" App"));
        storeApp->setIdentifier(QStringLiteral("1%1").arg(name.size()));
        storeApp->setAccount(account);
        auto *version = view().insert<Fennick::ManagedAppVersion>();
        version->setApp(storeApp);
        auto *review = view().insert<Fennick::ManagedReview>();
        review->setVersion(version);
        review->setIsNew(true);
        // Saved before returning, so the data is in the store before any app is started.
        view().save();
        return review;
    }

    // Slots call this before touching windows, as mainWindow stays null until start; waiting for
    // the initial load keeps checks off half-loaded models.
    void startApp()
    {
        app = std::make_unique<VantorelApp>();
        app->start();
        QVERIFY(QTest::qWaitForWindowExposed(app->mainWindow()));
        QTRY_VERIFY(app->viewModel().performedInitialLoad());
    }

private slots:
    void initTestCase()
    {
        // A bus of this test's own, before anything opens the session bus, with a notification
        // server on it. The keychain, which would look for its service on that bus, stays in
        // memory.
        platform::Keychain::useInMemoryBackendForTesting();
        bus = std::make_unique<fakes::PrivateBus>();
        QVERIFY(!bus->address().isEmpty());
        // Set before the fake server and any app connect, so the process's session bus is the
        // private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        notifications = std::make_unique<fakes::FakeNotificationServer>(bus->address());
        QVERIFY(notifications->isRegistered());
        // Installed last; nothing here clears appLog, so checks see lines from every earlier slot
        // as well.
        previousHandler = qInstallMessageHandler(recordAppLog);
    }

    void cleanup()
    {
        // Destroying the app tears down its windows; the wait below covers hides and deletions
        // that finish in later events.
        app.reset();
        // Nothing of this test stays on screen for the next one.
        QTRY_VERIFY([] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); });
        }());
    }

    // Keep first: it needs a process in which nothing registered the defaults yet.
    void launchDefaultsAreRegisteredBeforeUseAndStoredValuesWin()
    {
        auto &defaults = UserDefaults::standard();
        // Must be unset before start, otherwise a registered default could not be told apart from
        // a stored value.
        QVERIFY(!defaults.value(QStringLiteral("loadReviewsAtLaunch")).isValid());
        // Stored before start; the check after start shows that registering defaults does not
        // overwrite a stored value.
        defaults.setValue(QStringLiteral("showNotifications"), false);

        startApp();
        // Waiting for this line means the notification permission step finished before the other
        // checks run.
        QTRY_VERIFY(appLog.contains(QStringLiteral("Notifications allowed")));
        QVERIFY(defaults.boolValue(QStringLiteral("loadReviewsAtLaunch")));
        QVERIFY(defaults.boolValue(QStringLiteral("enableTranslationSupport")));
        QVERIFY(!defaults.boolValue(QStringLiteral("showNotifications")));
        QVERIFY(!defaults.boolValue(QStringLiteral("showsStatusItem")));
        QVERIFY(!app->trayItem().isInserted());
        // Analytics started without waiting for the notification answer.
        QVERIFY(platform::Analytics::isStarted());
        // The fake server must see exactly one information request from the app's notification
        // setup.
        QTRY_COMPARE(notifications->serverInformationRequests(), 1);
        // The main window's appearance switched automatic update checks on.
        QVERIFY(app->updater()->automaticallyChecksForUpdates());
    }

    void menusHoldTheirItemsInOrder()
    {
        startApp();
        QMenuBar *bar = app->mainWindow()->menuBar();
        QStringList titles;
        for (QAction *menu : bar->actions())
            titles << menu->text();
        // "&" marks each title's keyboard mnemonic.
        QCOMPARE(titles, (QStringList{"&Vantorel", "&File", "&View", "&Help"}));

        QMainWindow *window = app->mainWindow();
        QCOMPARE(describe(bar->actions().at(0)->menu()),
                 (QStringList{"Check for Updates\u2026", "Settings\u2026", "-", "Quit"}));
        QCOMPARE(describe(bar->actions().at(1)->menu()), QStringList{"Download Latest Data"});
        QCOMPARE(describe(bar->actions().at(2)->menu()),
                 (QStringList{"Show Hidden Apps", "Show Apps Without Reviews", "-"}));
        QCOMPARE(describe(bar->actions().at(3)->menu()),
                 (QStringList{"Follow Us >", "-", "Report Issue\u2026", "Request Feature\u2026", "Send Feedback\u2026",
                              "-", "Trigger Widget Update", "-", "Vantorel Help"}));
        // The submenu is looked up by object name, as describe on the Help menu only lists it as
        // "Follow Us >".
        QCOMPARE(describe(window->findChild<QMenu *>(QStringLiteral("followUsMenu"))),
                 (QStringList{"on Instagram", "on Mastodon", "on Threads", "on X (Formerly Twitter)"}));

        QVERIFY(!action(window, "settings")->shortcut().isEmpty());
        QCOMPARE(action(window, "quit")->shortcut(), QKeySequence(QKeySequence::Quit));
        QCOMPARE(action(window, "downloadLatestData")->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
        QCOMPARE(action(window, "vantorelHelp")->shortcut(), QKeySequence(QStringLiteral("Ctrl+?")));
    }

    void helpLinksWithoutABrowserSaySo()
    {
        // As xdg-open ends when the desktop has no program for a link.
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("xdg-open"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the same complaint to stderr and exits with a nonzero code, as the real tool does
        // when no program is found.
        script.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        setLinkLauncherForTesting(program);
        // The guard restores the default launcher even when a check fails and the slot returns
        // early.
        const auto reset = qScopeGuard([] { setLinkLauncherForTesting(QString()); });

        startApp();
        QMainWindow *window = app->mainWindow();
        for (const char *name : {"vantorelHelp", "followOnMastodon"}) {
            action(window, name)->trigger();
            QMessageBox *box = nullptr;
            // box is assigned inside the condition, which QTRY re-evaluates until the alert exists
            // and is visible.
            QTRY_VERIFY((box = window->findChild<QMessageBox *>(QStringLiteral("linkAlert"))) && box->isVisible());
            QCOMPARE(box->text(), QStringLiteral("No program could open this link."));
            QVERIFY(box->informativeText().startsWith(QStringLiteral("https://")));
            box->accept();
            // Waiting for the old alert to go keeps the next findChild from returning it for the
            // second link.
            QTRY_VERIFY(!window->findChild<QMessageBox *>(QStringLiteral("linkAlert")));
        }
    }

    void viewSwitchesFollowTheModelBothWays()
    {
        startApp();
        QAction *hidden = action(app->mainWindow(), "showHiddenApps");
        QAction *noReviews = action(app->mainWindow(), "showAppsWithoutReviews");
        QVERIFY(hidden->isCheckable() && !hidden->isChecked());
        // Action to model to stored default: one trigger changes all three.
        hidden->trigger();
        QVERIFY(app->viewModel().includeHiddenApps());
        QVERIFY(UserDefaults::standard().boolValue(QStringLiteral("includeHiddenApps")));
        // The other direction: setting the model checks the action without any event loop turn.
        app->viewModel().setIncludeAppsWithNoReviews(true);
        QVERIFY(noReviews->isChecked());
        hidden->trigger();
        noReviews->trigger();
        QVERIFY(!app->viewModel().includeHiddenApps());
        QVERIFY(!app->viewModel().includeAppsWithNoReviews());
    }

    void downloadWhileASyncRunsIsSkipped()
    {
        startApp();
        // The initial load may start a sync; waiting for it to end gives the first trigger a fresh
        // start.
        QTRY_VERIFY(!app->viewModel().isSyncing());
        QAction *download = action(app->mainWindow(), "downloadLatestData");
        download->trigger();
        // Checked right after trigger, so the sync and the busy indicator start synchronously.
        QVERIFY(app->viewModel().isSyncing());
        QVERIFY(app->mainWindow()->showsBusyIndicator());
        // A second trigger during the sync must only be logged, not start another one.
        download->trigger();
        QVERIFY(appLog.contains(QStringLiteral("Already syncing; skipping another sync")));
        QTRY_VERIFY(!app->viewModel().isSyncing());
        QVERIFY(!app->mainWindow()->showsBusyIndicator());
    }

    void feedbackItemsAndLinkOpenOneForm()
    {
        startApp();
        QPointer<FeedbackView> form;
        // Each of the three items must show one and the same window; the QPointer keeps the first
        // one seen.
        for (const char *name : {"reportIssue", "requestFeature", "sendFeedback"}) {
            action(app->mainWindow(), name)->trigger();
            QVERIFY2(app->feedbackWindow() && app->feedbackWindow()->isVisible(), name);
            if (!form)
                form = app->feedbackWindow();
            QCOMPARE(app->feedbackWindow(), form.data());
        }
        // What was typed stays when the form is brought up again.
        form->model().setMessage(QStringLiteral("Half a thought"));
        // Compared right after the call, so the scheme's handler runs synchronously inside openUrl
        // and reuses the open form.
        QDesktopServices::openUrl(QUrl(QStringLiteral("vantorel://SendFeedback")));
        QCOMPARE(app->feedbackWindow(), form.data());
        QCOMPARE(form->model().message(), QStringLiteral("Half a thought"));

        form->close();
        // Closing deletes the form, which nulls the QPointer; the static call below must then
        // create a new one.
        QTRY_VERIFY(form.isNull());
        VantorelApp::openFeedbackWindow();
        QVERIFY(app->feedbackWindow() && app->feedbackWindow()->isVisible());
    }

    void feedbackCarriesTheBuildsTokenUnlessTheEnvironmentGivesOne_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("sent");
        // The token this build was configured with (the debug and asan presets set one of their
        // own, so that there a build that ignores it and sends the placeholder fails).
        QTest::newRow("configured") << QByteArray() << QByteArray(CONFIGURED_FEEDBACK_TOKEN);
        // Surrounding spaces in the environment value are expected to be trimmed before sending.
        QTest::newRow("from the environment") << QByteArray(" 0b5f-given-at-run-time ") << QByteArray("0b5f-given-at-run-time");
    }
    void feedbackCarriesTheBuildsTokenUnlessTheEnvironmentGivesOne()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, sent);
        // With the placeholder configured, a build that ignores the setting would pass this row
        // anyway, so it proves nothing.
        if (given.isEmpty() && sent == PLACEHOLDER_FEEDBACK_TOKEN)
            QSKIP("configured with the placeholder token, which a build that ignores the setting "
                  "sends as well (the debug and asan presets set a token of their own)");
        fakes::FakeEmailServer server;
        // Redirects the email service to the fake server for this slot only.
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::email, server.baseUrl());
        if (given.isEmpty())
            qunsetenv("VANTOREL_EMAIL_TOKEN");
        else
            qputenv("VANTOREL_EMAIL_TOKEN", given);
        startApp();
        VantorelApp::openFeedbackWindow();
        QPointer<FeedbackView> form = app->feedbackWindow();
        QVERIFY(form);
        form->model().setMessage(QStringLiteral("Eleven characters at least"));
        form->findChild<QPushButton *>(QStringLiteral("send"))->click();
        // Waits up to 10 s for one request before reading the token it carried.
        QVERIFY(server.waitForRequests(1, 10000));
        QCOMPARE(server.requests().first().token, sent);
        // The form goes away only after the service accepted the request.
        QTRY_VERIFY(form.isNull());  // the service took it
        // Restored so later slots neither send to the fake server nor carry this token.
        qunsetenv("VANTOREL_EMAIL_TOKEN");
        Fennick::Endpoints::setBaseUrl(Fennick::Endpoints::Service::email, QString());
        // The token is the deployment's secret: never in the log.
        for (const QString &line : std::as_const(appLog))
            QVERIFY2(!line.contains(QString::fromLatin1(sent)), qPrintable(line));
    }

    void linksBeforeStartWaitForTheMainWindow()
    {
        app = std::make_unique<VantorelApp>();
        // Both arrive before start; neither may open a window yet, as the checks below show.
        app->handleLaunchMessage("vantorel://SendFeedback");
        app->handleUrl(QUrl(QStringLiteral("https://example.com/")));
        QVERIFY(!app->feedbackWindow());
        QVERIFY(!app->mainWindow());
        app->start();
        // The ignored link is logged only once start runs, so queued links are handled there.
        QVERIFY(appLog.contains(QStringLiteral("Ignoring the link https://example.com/")));
        QVERIFY(app->mainWindow()->isVisible());
        QVERIFY(app->feedbackWindow() && app->feedbackWindow()->isVisible());

        // A plain second launch brings the main window back.
        app->mainWindow()->hide();
        // An empty launch message carries no link and only brings the main window back.
        app->handleLaunchMessage(QByteArray());
        QVERIFY(app->mainWindow()->isVisible());
    }

    void checkForUpdatesPointsToThePackageManager()
    {
        startApp();
        action(app->mainWindow(), "checkForUpdates")->trigger();
        // Triggered twice on purpose: the second must not stack another box.
        action(app->mainWindow(), "checkForUpdates")->trigger();
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                boxes << box;
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QStringLiteral("ShellTest is updated by your system's package manager."));
        // Closed here so cleanup's wait for no visible window can pass.
        boxes.first()->close();
    }

    void statusItemFollowsTheSettingAtOnce()
    {
        startApp();
        TrayItem &tray = app->trayItem();
        QVERIFY(!tray.isInserted());
        // Inserted without an event loop turn, so the tray follows the setting synchronously.
        UserDefaults::standard().setValue(SettingsKey::showsStatusItem, true);
        QVERIFY(tray.isInserted());
        QCOMPARE(describe(tray.menu()), (QStringList{"Show Vantorel", "-", "Quit"}));
        UserDefaults::standard().setValue(SettingsKey::showsStatusItem, false);
        QVERIFY(!tray.isInserted());
        UserDefaults::standard().setValue(SettingsKey::showsStatusItem, true);
        QVERIFY(tray.isInserted());

        // "Show Vantorel" opens no window by itself.
        app->mainWindow()->hide();
        // The first tray action is "Show Vantorel", per the menu compared above.
        tray.menu()->actions().first()->trigger();
        QVERIFY(!app->mainWindow()->isVisible());
        // Shown again so the slot ends in the state startApp left it.
        app->mainWindow()->show();
    }

    void addAnAccountOpensTheSettingsOnTheAccountsTab()
    {
        // Stored first, so opening on the accounts tab shows the button overrides the stored tab.
        storeSettingsTab(Tab::general);
        startApp();
        // With no accounts the detail area offers adding one.
        QCOMPARE(app->mainWindow()->detailCase(), MainWindow::DetailCase::addAccount);
        app->mainWindow()->detailView()->findChild<QPushButton *>(QStringLiteral("addAccount"))->click();
        auto *settings = qobject_cast<SettingsView *>(app->settingsWindow());
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(settings->selectedTab(), Tab::accounts);
        // The window opens at its minimum width.
        QCOMPARE(settings->width(), int(SettingsView::minimumViewWidth));

        // "Settings…" brings the same window up again, on the tab the user left it on.
        settings->setSelectedTab(Tab::general);
        action(app->mainWindow(), "settings")->trigger();
        QCOMPARE(app->settingsWindow(), settings);
        QCOMPARE(settings->selectedTab(), Tab::general);
        settings->close();
        // Closing clears the app's reference; the next trigger must build a new window.
        QTRY_VERIFY(!app->settingsWindow());
        action(app->mainWindow(), "settings")->trigger();
        QVERIFY(app->settingsWindow() && app->settingsWindow()->isVisible());
    }

    void settingsAndFeedbackOpenOverTheMainWindow_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("settings") << true;
        QTest::newRow("feedback") << false;
    }
    void settingsAndFeedbackOpenOverTheMainWindow()
    {
        QFETCH(bool, settings);
        // A panel along the bottom of the screen.
        const QRect area = QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -40);
        // The guard restores the real areas even when a check fails.
        platform::setAvailableAreasForTesting({area});
        const auto screensBack = qScopeGuard([] { platform::setAvailableAreasForTesting({}); });
        startApp();
        QMainWindow *window = app->mainWindow();
        // Wide and low in the bottom right corner, away from the screen's centre and its top
        // left corner, where windows without a place land.
        window->resize(area.width() * 3 / 4, area.height() / 3);
        QRect frame = window->frameGeometry();
        frame.moveBottomRight(area.bottomRight());
        window->move(frame.topLeft());
        // The move may be applied later by the window system, hence the wait.
        QTRY_COMPARE(window->frameGeometry(), frame);
        // Guards against a placement that passes only because the window landed in the centre or
        // the default corner.
        QVERIFY(!frame.contains(area.center()) && !frame.contains(area.topLeft()));

        if (settings)
            app->showSettingsWindow();
        else
            app->showFeedbackWindow();
        QWidget *opened = settings ? app->settingsWindow() : app->feedbackWindow();
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        // Over the main window, and whole, frame and all, above the panel.
        const QRect shown = opened->frameGeometry();
        // Frame size differing from client size means the window is decorated, so frameGeometry
        // measures the real frame.
        QVERIFY(shown.size() != opened->size());
        // Prints the opened window's geometry when it falls outside the main window or the area.
        QVERIFY2(shown.contains(frame.center()) && area.contains(shown),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    }

    void aNotificationClickSelectsTheFirstAccount()
    {
        auto &center = platform::UserNotificationCenter::current();
        // Posts a notification, waits for the fake server to show it, then invokes its action and
        // waits for the center's activated signal.
        auto click = [&] {
            QSignalSpy shown(notifications.get(), &fakes::FakeNotificationServer::notified);
            center.add(QStringLiteral("n"), QStringLiteral("New Review"), QStringLiteral("body"));
            QTRY_COMPARE(shown.count(), 1);
            QSignalSpy activated(&center, &platform::UserNotificationCenter::activated);
            notifications->invokeAction(notifications->notifications().last().id);
            QTRY_COMPARE(activated.count(), 1);
        };

        // Before the main window was ever shown: nothing to call, nothing happens.
        app = std::make_unique<VantorelApp>();
        // No callback exists before the main window was shown.
        QVERIFY(!app->delegate().onReceiveNotification);
        // Finishes launching without start, so no main window exists while the click arrives.
        app->delegate().applicationDidFinishLaunching();
        click();
        QVERIFY(!app->viewModel().selectedEntry());
        app.reset();

        // No sections: nothing is selected.
        startApp();
        // Only the accounts added later give the view model sections.
        QVERIFY(app->viewModel().accountsWithApps().isEmpty());
        click();
        QVERIFY(!app->viewModel().selectedEntry());
        app.reset();

        addAccountWithReview(QStringLiteral("First"));
        addAccountWithReview(QStringLiteral("Second"));
        startApp();
        // Both added accounts appear, each with its app and review.
        QCOMPARE(app->viewModel().accountsWithApps().size(), 2);
        click();
        QVERIFY(app->viewModel().selectedEntry() && app->viewModel().selectedEntry()->isAccount());
        // The selection must be the first account in the model's own order.
        QCOMPARE(app->viewModel().selectedEntry()->accountValue()->id(),
                 app->viewModel().accountsWithApps().first().account->id());
        QCOMPARE(app->mainWindow()->detailCase(), MainWindow::DetailCase::accountSummary);
    }

    // Keep last: it quits the application's event loop.
    void closingTheLastWindowQuitsAndWritesTheSeenMarks()
    {
        const platform::store::ObjectId seen = addAccountWithReview(QStringLiteral("Third"))->objectId();
        startApp();
        // The tray item is in place, yet closing the main window must still quit.
        UserDefaults::standard().setValue(SettingsKey::showsStatusItem, true);
        QVERIFY(app->trayItem().isInserted());
        // Marked old only in the tracker; the check below shows quitting wrote it to the store.
        Fennick::ReviewStateTracker::shared().markAsOld(seen);

        // Posted with a zero timer so the close runs inside the loop runUntilQuit starts.
        QTimer::singleShot(0, app->mainWindow(), [this] { app->mainWindow()->close(); });
        QVERIFY(runUntilQuit());
        // A fresh background context reads the saved store, not objects held in the view context.
        auto background = Fennick::PersistenceController::shared().container().newBackgroundContext();
        QVERIFY(!background->performAndWait(
            [&](platform::store::Context &c) { return c.existingObject<Fennick::ManagedReview>(seen)->isNew(); }));
    }
};

// Builds main around a QApplication, which the widget tests need, and runs ShellTest's slots in
// order.
VANTOREL_TEST_MAIN_WITH(QApplication, ShellTest)
#include "tst_shell.moc"
