#pragma once

#include <QString>

#include <chrono>
#include <thread>

class QThreadPool;

namespace platform {

// A pool of its own for work that waits (on the network, or on another pool's work), so that it
// never takes the threads of the global pool or of the store's contexts. Made for the life of the
// process and never destroyed.
QThreadPool *newLongLivedPool(const QString &name, int maxThreads);

// Puts the calling thread behind the main (GUI) thread when both want a core: a nice value a few
// steps above the main thread's, so that the event loop is not kept waiting by the process's own
// background work. For the pools' tasks and the store's background contexts; a task calls it
// first thing, and only the first call on a thread does anything. Never undone: an unprivileged
// process may raise a thread's nice value but not lower it again. The main thread is never
// changed. Linux only, where the nice value belongs to the thread; elsewhere it does nothing.
void useBackgroundPriority();

// Tasks run on threads of our own outside the pools (a store context's) count as background work
// from backgroundTaskPosted() until backgroundTasksDone(), called once they have run, or were
// dropped, and have been destroyed.
void backgroundTaskPosted();
void backgroundTasksDone(int count);

// For such a thread that is ended by its own task and so cannot be joined by its owner: joined on
// a pool of its own, so that the process does not leave while the thread takes itself down.
void joinWhenEnded(std::thread thread);

// Waits until the long-lived pools, the global pool and the threads above have no work left, for at most `limit`.
// True when they all ran dry. Call it before main() returns: work that runs on into the exit
// handlers meets Qt's globals (the SQL connection list, the loggers) already torn down.
bool waitForBackgroundWork(std::chrono::milliseconds limit);

// For a program's main(), once its windows are gone: returns `code` after the background work has
// ended, or ends the process at once with `code` when it has not within `limit` (a server that
// stopped answering). Store writes are transactions, so cutting them off loses nothing saved.
int leaveAfterBackgroundWork(int code, std::chrono::milliseconds limit);

}  // namespace platform
