// Processes that interleave: a process started with StartProcess runs on a
// host thread of its own, and exactly one process runs at a time, the one
// whose thread holds the baton. At every system call the running process
// may hand it to another that can run, in the order onSchedule draws; one
// that waits (a sleep, a send, an empty queue) hands it on until its wait
// ends, and when every process waits on the clock the clock moves to the
// first wake-up. So one sequence of choices gives one order of steps.
#include "platform/sim/kernel_internal.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

namespace {

// Thrown from a wait of a process whose thread Reset ends: its stack unwinds.
struct Killed {};

struct Runner {
    std::condition_variable turn;
    std::thread thread;
    // While it waits: what ends the wait, the clock's wake-up, and whether
    // the wait also ends when nothing else can run (a thread at its empty
    // queue, where the world acts).
    bool waiting = false;
    std::function<bool()> until;
    bool timed = false;
    DWORD wake = 0;
    bool idle = false;
    bool ended = false;
    bool kill = false;
    bool unwinding = false;
    int current = 0; // the process it runs as when it gets the baton back
    DWORD lastError = 0;
};

std::mutex baton;
std::unique_lock<std::mutex> adopterHold(baton, std::defer_lock);
std::map<int, std::unique_ptr<Runner>> runners; // by process
int holder = 0;                                 // the process whose thread runs
int alive = 0;                                  // runners that have not ended
int adopter = 0; // the thread that started the first other process, as a runner
// An exception thrown in a process's thread (a test's hook ending the run):
// it goes on in the adopter's thread.
std::exception_ptr failure;
thread_local int self = 0;
// One process runs at a time, so the threads of one stretch share the core
// that the adopter was on: a hand-off is then a plain switch on that core,
// where across cores each one would wait for another core to wake up.
cpu_set_t adopterCores; // the adopter's own set, given back at the end
bool pinned = false;
cpu_set_t stretchCore;
thread_local std::unique_lock<std::mutex>* held = nullptr;

Runner& Me() {
    return *runners[self];
}

bool Ready(int pid, const Runner& r) {
    if (r.ended)
        return false;
    if (r.kill)
        return true;
    if (ProcessHung(pid))
        return false;
    if (!r.waiting)
        return true;
    return (r.until && r.until()) || (r.timed && VirtualTime() >= r.wake);
}

// The baton comes back: the thread unwinds if it is to end, and the
// adopter takes over what another thread threw.
void Resumed(Runner& me) {
    if (me.kill && !me.unwinding) {
        me.unwinding = true;
        throw Killed{};
    }
    if (self == adopter && failure && !me.unwinding) {
        std::exception_ptr f = failure;
        failure = nullptr;
        std::rethrow_exception(f);
    }
}

// Gives the baton to `to` with its process's records in place; with wait,
// returns once it has come back.
void HandTo(int to, bool wait = true) {
    Runner& r = *runners[to];
    const int from = CurrentProcess();
    if (runners.count(self)) {
        Runner& me = Me();
        me.current = from;
        me.lastError = LastError();
    }
    if (onProcessSwitch && from != r.current)
        onProcessSwitch(from, r.current);
    LastError() = r.lastError;
    SwitchCurrentProcess(r.current);
    holder = to;
    r.turn.notify_one();
    if (!wait)
        return;
    Runner& me = Me();
    me.turn.wait(*held, [&] { return holder == self; });
    Resumed(me);
}

// One of the other processes that can run, drawn when there are several;
// 0 when none can.
int DrawReady(int exclude) {
    int ready[16];
    unsigned n = 0;
    for (auto& [pid, r] : runners)
        if (pid != exclude && n < 16 && Ready(pid, *r))
            ready[n++] = pid;
    if (n == 0)
        return 0;
    return ready[n > 1 && onSchedule ? onSchedule(n) % n : 0];
}

bool OthersReady() {
    for (auto& [pid, r] : runners)
        if (pid != self && Ready(pid, *r))
            return true;
    return false;
}

// A process at its empty queue: it runs when nothing else can.
int IdleWaiter(int exclude) {
    for (auto& [pid, r] : runners)
        if (pid != exclude && !r->ended && r->waiting && r->idle && !ProcessHung(pid))
            return pid;
    return 0;
}

// Every process waits: the clock moves to the first wake-up still to come
// of a process that can run then. False when there is none.
bool MoveClock() {
    bool any = false;
    DWORD first = 0;
    const DWORD now = VirtualTime();
    for (auto& [pid, r] : runners)
        if (!r->ended && r->waiting && r->timed && !ProcessHung(pid) &&
            r->wake - now - 1 < 0x7FFFFFFFu && (!any || r->wake - first > 0x80000000u)) {
            first = r->wake;
            any = true;
        }
    if (any)
        PassTime(first - now);
    return any;
}

// The running process's wait, as set in its record: others run until it
// can run again.
void Await(Runner& me) {
    for (;;) {
        if (Ready(self, me) || me.unwinding)
            break;
        if (int next = DrawReady(self)) {
            HandTo(next);
            continue;
        }
        if (me.idle && !ProcessHung(self))
            break;
        if (int next = IdleWaiter(self)) {
            HandTo(next);
            continue;
        }
        if (MoveClock())
            continue;
        me.waiting = false;
        if (onRunaway)
            onRunaway("every process waits for another");
        break;
    }
    me.waiting = false;
    me.until = nullptr;
}

// The thread of an ended process hands the baton on for good.
void Finish(int pid, Runner& r) {
    r.ended = true;
    r.waiting = false;
    alive--;
    if (!r.kill && !failure)
        EndProcess(pid);
    int next = r.kill || failure ? adopter : 0;
    while (!next) {
        next = DrawReady(pid);
        if (!next)
            next = IdleWaiter(pid);
        // Nothing at all can run: the adopter's own wait tells it.
        if (!next && !MoveClock())
            next = adopter;
    }
    HandTo(next, false);
}

void PinToStretchCore(pthread_t thread) {
    if (pinned)
        pthread_setaffinity_np(thread, sizeof stretchCore, &stretchCore);
}

void Adopt() {
    if (adopter)
        return;
    const int core = sched_getcpu();
    pinned = core >= 0 &&
             pthread_getaffinity_np(pthread_self(), sizeof adopterCores, &adopterCores) == 0;
    if (pinned) {
        CPU_ZERO(&stretchCore);
        CPU_SET(core, &stretchCore);
        PinToStretchCore(pthread_self());
    }
    adopter = self = CurrentProcess();
    adopterHold.lock();
    held = &adopterHold;
    runners[adopter] = std::make_unique<Runner>();
    runners[adopter]->current = adopter;
    holder = adopter;
    alive = 1;
}

void ResetScheduler() {
    EndAllProcesses();
    onSchedule = nullptr;
}

ResetHook hook(ResetScheduler);

} // namespace

std::function<unsigned(unsigned)> onSchedule;

void StartProcess(int pid, std::function<void()> body) {
    Adopt();
    auto runner = std::make_unique<Runner>();
    Runner* r = runner.get();
    r->current = pid;
    runners[pid] = std::move(runner);
    alive++;
    r->thread = std::thread([pid, r, body = std::move(body)] {
        PinToStretchCore(pthread_self());
        std::unique_lock<std::mutex> lock(baton);
        held = &lock;
        self = pid;
        r->turn.wait(lock, [&] { return holder == pid; });
        try {
            if (!r->kill)
                body();
        } catch (const Killed&) {
        } catch (...) {
            failure = std::current_exception();
        }
        Finish(pid, *r);
    });
}

bool Interleaving() {
    return alive > 1;
}

bool OthersAlive() {
    return alive > 1;
}

bool HasThread(int pid) {
    auto it = runners.find(pid);
    return it != runners.end() && !it->second->ended;
}

void SwitchPoint() {
    if (alive < 2 || !held)
        return;
    Runner& me = Me();
    if (me.unwinding)
        return;
    if (ProcessHung(self)) {
        Await(me);
        return;
    }
    int candidates[16] = {self};
    unsigned n = 1;
    for (auto& [pid, r] : runners)
        if (pid != self && n < 16 && Ready(pid, *r))
            candidates[n++] = pid;
    if (n == 1 || !onSchedule)
        return;
    if (const unsigned k = onSchedule(n) % n)
        HandTo(candidates[k]);
}

bool WaitUntil(const std::function<bool()>& until, bool timed, DWORD wake, bool idle) {
    if (alive < 2 || !held) {
        if (timed && wake - VirtualTime() < 0x80000000u)
            PassTime(wake - VirtualTime());
        return until && until();
    }
    Runner& me = Me();
    me.waiting = true;
    me.until = until;
    me.timed = timed;
    me.wake = wake;
    me.idle = idle;
    Await(me);
    return until && until();
}

bool Pause(DWORD milliseconds, bool modal) {
    if (alive < 2 || !held)
        return false;
    const int process = CurrentProcess();
    auto message = [modal, process] { return modal ? SentTo(process) : MessagesFor(process); };
    const bool othersReady = OthersReady();
    DWORD wake = VirtualTime() + milliseconds;
    if (milliseconds == 0 && !othersReady) {
        bool any = false;
        for (auto& [pid, r] : runners)
            if (pid != self && !r->ended && r->waiting && r->timed &&
                (!any || r->wake - wake > 0x80000000u)) {
                wake = r->wake;
                any = true;
            }
        if (!any)
            return false;
    }
    const bool idle = milliseconds == 0 && othersReady;
    for (;;) {
        WaitUntil(message, !idle, wake, idle);
        if (modal && SentWaiting()) {
            DeliverSentMessage();
            continue;
        }
        return true;
    }
}

void AwaitOthers() {
    while (alive > 1 && held)
        WaitUntil([] { return alive < 2; }, false, 0, false);
    // Alone again: the ended threads are joined and the thread runs as before.
    if (self == adopter)
        EndAllProcesses();
}

void EndAllProcesses() {
    if (!adopter)
        return;
    failure = nullptr;
    auto switched = std::move(onProcessSwitch);
    onProcessSwitch = nullptr;
    for (auto& [pid, r] : runners)
        if (pid != adopter && !r->ended) {
            r->kill = true;
            HandTo(pid);
        }
    for (auto& [pid, r] : runners)
        if (r->thread.joinable()) {
            // The thread has handed the baton on and only returns now.
            held->unlock();
            r->thread.join();
            held->lock();
        }
    onProcessSwitch = std::move(switched);
    SwitchCurrentProcess(adopter);
    runners.clear();
    failure = nullptr;
    alive = 0;
    holder = 0;
    adopter = 0;
    adopterHold.unlock();
    held = nullptr;
    self = 0;
    if (pinned)
        pthread_setaffinity_np(pthread_self(), sizeof adopterCores, &adopterCores);
    pinned = false;
}

} // namespace sim
