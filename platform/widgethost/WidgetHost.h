#pragma once

#include "platform/widgetkit/Timeline.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QLocalServer;

namespace platform::widgetkit {

// Shows one widget in a small frameless window: the placeholder first, then the entries of the
// provider's timeline, each at its date, and a new timeline once the reload date has passed or
// the application asked for it. The family is chosen from the context menu and remembered, and so
// is the place the window was dragged to.
// Closing it (the menu's "Close", or the window manager's) only asks: closeRequested() is for the
// program to end on.
class WidgetHost : public QWidget {
    Q_OBJECT
public:
    explicit WidgetHost(WidgetConfiguration configuration, QWidget *parent = nullptr);
    ~WidgetHost() override;

    WidgetFamily family() const { return m_family; }
    void setFamily(WidgetFamily family);
    // Listens for WidgetCenter::reloadAllTimelines(); false when the socket cannot be taken.
    bool listen();
    void reloadTimeline();
    // Shows the window on top, for a later start of the same widget.
    void bringForward();

    int timelineRequests() const { return m_requests; }
    QWidget *currentView() const { return m_view; }
    // The menu's "Close" (object name "closeWidget").
    QAction *closeAction() const { return m_closeAction; }

    // The wall clock the reload and entry dates are read against, and how often it is read besides
    // the timers: those count no time the machine slept, the clock does. Tests move both.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setDueCheckInterval(std::chrono::milliseconds interval) { m_dueCheck.setInterval(interval); }

    // Draws one entry of `configuration` for `family` without showing a window.
    static QImage render(const WidgetConfiguration &configuration, const AnyEntry &entry, WidgetFamily family);

signals:
    void timelineApplied();
    void closeRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyTimeline(AnyTimeline timeline);
    void showDueEntry();
    void showEntry(const AnyEntry &entry);
    void checkDueDates();
    int millisecondsUntil(const QDateTime &date) const;
    TimelineContext context() const;
    void savePlace();

    WidgetConfiguration m_configuration;
    WidgetFamily m_family;
    QList<AnyEntry> m_entries;
    QPointer<QWidget> m_view;
    QTimer m_entryTimer;
    QTimer m_reloadTimer;
    QTimer m_dueCheck;
    Clock m_clock = &QDateTime::currentDateTimeUtc;
    QDateTime m_reloadDate;  // of the timeline shown; invalid while a new one is on its way
    QDateTime m_nextEntryDate;  // invalid when the last entry shows
    QTimer m_placeTimer;  // a drag moves the window many times; its place is written once
    std::optional<QPoint> m_dragOffset;  // pointer to window corner, while we follow the pointer
    bool m_draggedByUser = false;  // from the first press on: the window's moves are the user's
    QLocalServer *m_server = nullptr;
    QAction *m_closeAction = nullptr;
    int m_requests = 0;
    quint64 m_generation = 0;  // a timeline that arrives after a newer request is dropped
};

}  // namespace platform::widgetkit
