/*
 * Runs the application shell: it owns the main view model and creates the main, settings and
 * feedback windows, a notice box, a tray item and the updater hookup. start runs the delegate's
 * launch hooks, shows the main window, then routes the links that arrived before it. Later links
 * and launch messages are routed at once. Each show method creates its window only when the member
 * is null, places new secondary windows centred over the main window, and otherwise just brings
 * the existing one to the front. The secondary windows delete themselves on close.
 */
#include "app/shell/VantorelApp.h"

#include "Fennick/Log.h"
#include "app/models/MainViewModel.h"
#include "app/shell/AppConstants.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppIcon.h"
#include "app/shell/Menus.h"
#include "app/shell/TrayItem.h"
#include "app/views/FeedbackView.h"
#include "app/views/MainWindow.h"
#include "app/views/SettingsView.h"
#include "platform/PresentScreens.h"
#include "platform/Updater.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QWindow>

namespace Vantorel {

namespace {

// The settings window's content, on the tab stored under "settingsTabSelection".
QWidget *makeSettingsView()
{
    return new SettingsView;
}

// Showing before restoring a minimised window, then raising and activating it, brings the window
// up on top with focus.
void bringToFront(QWidget *window)
{
    window->show();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

// A new window opens over the main window, as a dialog would, rather than wherever the window
// manager puts windows without a place; whole, frame and all, on the screen it mostly lies on.
// Without a main window on screen the window manager decides.
void placeOverMainWindow(QWidget *window, const QWidget *mainWindow)
{
    // A missing, hidden or minimised main window leaves placement to the window manager.
    if (!mainWindow || !mainWindow->isVisible() || mainWindow->isMinimized())
        return;
    // The size it will show with; one set already is kept.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    // A window never shown has no frame yet: the window manager will give it one like the main
    // window's.
    const QWindow *framed = window->isVisible() ? window->windowHandle() : mainWindow->windowHandle();
    const QMargins margins = framed ? framed->frameMargins() : QMargins();
    // Example: a 400×300 window with margins 1, 30, 1, 1 gives a 402×331 frame, centred on the
    // main window's frame.
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(mainWindow->frameGeometry().center());
    // No result means the frame cannot be put on any present screen, and the window is left where
    // it is.
    const auto placed = platform::placeOnPresentScreens(frame);
    if (!placed)
        return;
    if (placed->size() != frame.size())
        window->resize(placed->size().shrunkBy(margins));
    // A window's position is that of its frame.
    window->move(placed->topLeft());
}

}  // namespace

VantorelApp::VantorelApp(QObject *parent)
    : QObject(parent),
      m_delegate(new AppDelegate(this)),
      m_viewModel(std::make_unique<MainViewModel>()),
      m_trayItem(new TrayItem(this)),
      m_updater(platform::Updater::sharedUpdater())
{
    connect(m_trayItem, &TrayItem::showApplicationRequested, this, &VantorelApp::activate);
    connect(m_trayItem, &TrayItem::quitRequested, this, &VantorelApp::quit);
    if (m_updater)
        connect(m_updater, &platform::Updater::noticeRequested, this, &VantorelApp::showNotice);
    // QDesktopServices calls the slot named "handleUrl" for links of urlScheme; the destructor
    // removes the handler again.
    QDesktopServices::setUrlHandler(urlScheme, this, "handleUrl");
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        application->setQuitOnLastWindowClosed(m_delegate->applicationShouldTerminateAfterLastWindowClosed());
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::applicationWillTerminate);
}

VantorelApp::~VantorelApp()
{
    QDesktopServices::unsetUrlHandler(urlScheme);
    delete m_notice;
    delete m_feedbackWindow;
    delete m_settingsWindow;
    delete m_mainWindow;
}

MainWindow *VantorelApp::mainWindow() const
{
    return m_mainWindow;
}

QWidget *VantorelApp::settingsWindow() const
{
    return m_settingsWindow;
}

FeedbackView *VantorelApp::feedbackWindow() const
{
    return m_feedbackWindow;
}

void VantorelApp::start()
{
    m_delegate->applicationWillFinishLaunching();
    m_delegate->applicationDidFinishLaunching();
    showMainWindow();
    m_started = true;
    // std::exchange empties the queue before routing. Since m_started is already true, links that
    // arrive meanwhile go straight to route rather than into the queue.
    for (const QUrl &url : std::exchange(m_pendingUrls, {}))
        route(url);
    emit started();
}

void VantorelApp::showMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(*m_viewModel);
        m_mainWindow->setWindowIcon(applicationIcon());
        m_mainWindow->setMenuBar(makeMenuBar(*this, m_mainWindow));
        connect(m_mainWindow, &MainWindow::appeared, this, &VantorelApp::onMainWindowAppeared);
        connect(m_mainWindow, &MainWindow::settingsWindowRequested, this, &VantorelApp::showSettingsWindow);
    }
    bringToFront(m_mainWindow);
}

void VantorelApp::onMainWindowAppeared()
{
    if (m_updater)
        m_updater->setAutomaticallyChecksForUpdates(true);
    // Replaced each time the main window appears. On a notification it selects the first account,
    // and does nothing when the model is gone or the sidebar is empty.
    m_delegate->onReceiveNotification = [model = QPointer<MainViewModel>(m_viewModel.get())] {
        if (!model || model->accountsWithApps().isEmpty())
            return;
        model->setSelectedEntry(SelectedEntry::account(model->accountsWithApps().first().account));
    };
}

void VantorelApp::showSettingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = makeSettingsView();
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_settingsWindow->setWindowTitle(tr("Settings"));
        m_settingsWindow->setWindowIcon(applicationIcon());
        // Its width is fixed; its height follows the content.
        m_settingsWindow->setFixedWidth(qMax(int(SettingsView::minimumViewWidth), m_settingsWindow->minimumSizeHint().width()));
        placeOverMainWindow(m_settingsWindow, m_mainWindow);
    }
    bringToFront(m_settingsWindow);
}

void VantorelApp::showFeedbackWindow()
{
    if (!m_feedbackWindow) {
        m_feedbackWindow =
            new FeedbackView(AppConstants::feedbackServerToken(), AppConstants::productName, AppConstants::supportMailbox);
        m_feedbackWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_feedbackWindow->setWindowIcon(applicationIcon());
        placeOverMainWindow(m_feedbackWindow, m_mainWindow);
    }
    bringToFront(m_feedbackWindow);
}

void VantorelApp::showNotice(const QString &title, const QString &text, const QString &details)
{
    // One notice at a time, not modal: asking again brings it to the front.
    if (!m_notice) {
        m_notice = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
        m_notice->setObjectName(QStringLiteral("notice"));
        m_notice->setInformativeText(details);
        m_notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    bringToFront(m_notice);
}

void VantorelApp::activate()
{
    // Visible windows are raised in this order, so the main window, raised last, ends up
    // frontmost.
    const QList<QWidget *> windows{m_settingsWindow, m_feedbackWindow, m_mainWindow};
    for (QWidget *window : windows) {
        if (window && window->isVisible())
            bringToFront(window);
    }
}

void VantorelApp::quit()
{
    QCoreApplication::quit();
}

void VantorelApp::openFeedbackWindow()
{
    const QUrl url(feedbackUrl);
    // An invalid feedbackUrl opens nothing.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void VantorelApp::handleUrl(const QUrl &url)
{
    // Before start() has run, links are queued and routed by start() in arrival order.
    if (!m_started) {
        m_pendingUrls.append(url);
        return;
    }
    route(url);
}

void VantorelApp::handleLaunchMessage(const QByteArray &message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    // An empty message only raises the main window, and only after start; before it, start() will
    // show the window anyway.
    if (text.isEmpty()) {
        if (m_started)
            showMainWindow();
        return;
    }
    handleUrl(QUrl(text));
}

void VantorelApp::route(const QUrl &url)
{
    // The scheme is compared without case; any other scheme is logged and dropped.
    if (url.scheme().compare(urlScheme, Qt::CaseInsensitive) != 0) {
        qCInfo(Fennick::Log::app(), "Ignoring the link %s", qUtf8Printable(url.toDisplayString()));
        return;
    }
    qCInfo(Fennick::Log::app(), "Opening %s", qUtf8Printable(url.toDisplayString()));
    // The host of "vantorel://SendFeedback" arrives in lower case; compare without case.
    if (url.toString().contains(QStringLiteral("SendFeedback"), Qt::CaseInsensitive))
        showFeedbackWindow();
    else
        showMainWindow();
}

}  // namespace Vantorel
