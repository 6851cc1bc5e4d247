// Worker threads and the in-order collector of their output.
#include "reeldriver/jobs.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <tagwright/mem.h>

namespace {

struct Slot {
    // A sliced job's buffers stay open between its slices.
    FILE* errFile = nullptr;
    FILE* outFile = nullptr;
    char* err = nullptr;
    size_t errSize = 0;
    char* out = nullptr;
    size_t outSize = 0;
    int exitStatus = -1;  // >= 0: the job ended the program with it
    bool done = false;
};

// Allocated once and never freed: workers stopped for good after a fatal
// exit still wait on its members while the process ends.
struct Pool {
    std::mutex m;
    std::condition_variable wake, finished;
    std::deque<int> queue;
    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    const std::function<void(int)>* work = nullptr;
    // ReelRunSlicedJobs: one slice of a job, true while more remain.
    const std::function<bool(int)>* step = nullptr;
    int busy = 0;  // jobs (or chains) being worked on
    bool stop = false;
    // ReelRunChains: the queue holds chains, whose work opens their first
    // job itself.
    bool chained = false;
};
Pool* pool = nullptr;

// ReelRunChains on the calling thread alone.
struct Serial {
    const std::function<void(int)>* begin;
    const std::function<void(int)>* finish;
    int job = -1;  // the job the running chain is on
};
Serial* serial = nullptr;

// The job this worker thread is on, and its buffers.
thread_local FILE* tErr = nullptr;
thread_local FILE* tOut = nullptr;
thread_local int tJob = -1;

// This worker leaves the job it is on; its buffers stay as they are.
void LeaveJob() {
    tErr = tOut = nullptr;
    tJob = -1;
    swf_SetThreadMessages(nullptr, nullptr);
}

void CloseBuffers() {
    Slot& s = pool->slots[size_t(tJob)];
    fclose(s.errFile);
    fclose(s.outFile);
    s.errFile = s.outFile = nullptr;
}

void Serve();

[[noreturn]] void EndJob(int status) {
    CloseBuffers();
    const int job = tJob;
    LeaveJob();
    {
        std::lock_guard<std::mutex> lock(pool->m);
        Slot& s = pool->slots[size_t(job)];
        s.exitStatus = status;
        s.done = true;
        pool->busy--;
    }
    pool->finished.notify_all();
    // The collector ends the program when it reaches this job. In a sliced
    // run, jobs before it may still wait in the queue for their next slice,
    // and every other worker may have stopped on a later job like this one:
    // so this worker goes on taking slices, on top of the stack of the job
    // it leaves, until the run ends.
    if (pool->step) Serve();
    for (;;) pause();
}

// This worker's messages go to job i's buffers from here on; a later slice
// of a sliced job takes up the buffers its first slice opened.
void OpenJob(int i) {
    Slot& s = pool->slots[size_t(i)];
    if (!s.errFile) {
        s.errFile = open_memstream(&s.err, &s.errSize);
        s.outFile = open_memstream(&s.out, &s.outSize);
        if (!s.errFile || !s.outFile) {
            fputs("FATAL: Out of memory\n", stderr);
            _exit(1);
        }
    }
    tJob = i;
    tErr = s.errFile;
    tOut = s.outFile;
    swf_SetThreadMessages(tErr, EndJob);
}

void FinishJob() {
    CloseBuffers();
    const int job = tJob;
    LeaveJob();
    {
        std::lock_guard<std::mutex> lock(pool->m);
        pool->slots[size_t(job)].done = true;
    }
    pool->finished.notify_all();
}

// A worker's loop: the next job (or chain, or slice) from the front of the
// queue until the pool stops. A sliced job with more to do goes to the back,
// behind the jobs that waited while its slice ran.
void Serve() {
    for (;;) {
        int i;
        {
            std::unique_lock<std::mutex> lock(pool->m);
            pool->wake.wait(lock, [] { return pool->stop || !pool->queue.empty(); });
            if (pool->stop) return;
            i = pool->queue.front();
            pool->queue.pop_front();
            pool->busy++;
        }
        if (!pool->chained) OpenJob(i);
        bool more = false;
        if (pool->step) more = (*pool->step)(i);
        else (*pool->work)(i);
        if (more) LeaveJob();
        else if (tJob >= 0) FinishJob();
        {
            std::lock_guard<std::mutex> lock(pool->m);
            pool->busy--;
            if (more && !pool->stop) pool->queue.push_back(i);
        }
        // A worker that found the queue empty takes the job back if this
        // one goes on with another.
        if (more) pool->wake.notify_one();
        pool->finished.notify_all();
    }
}

// Run at exit before the static objects go: no worker may be inside a job
// while the program's data is torn down.
void Quiesce() {
    if (!pool) return;
    std::unique_lock<std::mutex> lock(pool->m);
    pool->stop = true;
    pool->queue.clear();
    pool->wake.notify_all();
    pool->finished.wait(lock, [] { return pool->busy == 0; });
    // Idle workers return on stop, stopped ones wait for the end of the
    // process; none is joined on the way out.
    for (std::thread& t : pool->threads) t.detach();
    pool->threads.clear();
}

// Line by line, as the job would have printed them, so that the progress
// line (which redraws after each line) looks the same.
void Replay(const char* text, size_t size, FILE* to) {
    while (size > 0) {
        const char* nl = static_cast<const char*>(memchr(text, '\n', size));
        size_t n = nl ? size_t(nl - text) + 1 : size;
        fwrite(text, 1, n, to);
        text += n;
        size -= n;
    }
}

}  // namespace

int ReelDefaultJobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return n < 1 ? 1 : n > kReelMaxJobs ? kReelMaxJobs : n;
}

int ReelParseJobs(const char* value) {
    if (!value || !*value) return -1;
    char* end = nullptr;
    long n = strtol(value, &end, 10);
    if (*end || n < 1 || n > kReelMaxJobs) return -1;
    return int(n);
}

void ReelReuseFreedMemory() {
    // The largest threshold glibc takes; blocks above it are rare here.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void ReelReserveDescriptors(int count) {
    rlimit files{};
    long highest = count + 3;  // above the standard streams
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        highest >= long(files.rlim_cur))
        highest = long(files.rlim_cur) - 1;
    // The lowest free descriptor from `highest` on: the table grows to hold it
    // and keeps that size once it is closed.
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, int(highest));
    if (fd >= 0) close(fd);
}

FILE* ReelErr() { return tErr ? tErr : stderr; }
FILE* ReelOut() { return tOut ? tOut : stdout; }

void ReelExit(int status) {
    if (tErr) EndJob(status);
    exit(status);
}

namespace {

void MakePool() {
    if (pool) return;
    pool = new Pool;
    atexit(Quiesce);
}

// Starts `threads` workers on units 0 .. units - 1 of `work` (jobs, or
// chains when pool->chained is set).
void StartPool(int units, int threads, const std::function<void(int)>* work) {
    // Jobs in flight (up to two a worker) and the files each may open.
    ReelReserveDescriptors(8 * threads + 32);
    pool->work = work;
    pool->stop = false;
    if (threads > units) threads = units;
    for (int k = 0; k < threads; k++) pool->threads.emplace_back(Serve);
}

// Queues units up to (not including) `until`.
void Submit(int& submitted, int units, int until) {
    {
        std::lock_guard<std::mutex> lock(pool->m);
        for (; submitted < units && submitted < until; submitted++) pool->queue.push_back(submitted);
    }
    pool->wake.notify_all();
}

// Job i's turn in input order, once it is done: its messages, then finish;
// the end of the program if the job ended it.
void Collect(int i, const std::function<void(int)>& begin, const std::function<void(int)>& finish) {
    Slot s;
    {
        std::unique_lock<std::mutex> lock(pool->m);
        pool->finished.wait(lock, [&] { return pool->slots[size_t(i)].done; });
        s = pool->slots[size_t(i)];
        pool->slots[size_t(i)] = Slot{};
    }
    if (begin) begin(i);
    Replay(s.err, s.errSize, stderr);
    Replay(s.out, s.outSize, stdout);
    free(s.err);
    free(s.out);
    if (s.exitStatus >= 0) exit(s.exitStatus);
    if (finish) finish(i);
}

void StopPool() {
    {
        std::lock_guard<std::mutex> lock(pool->m);
        pool->stop = true;
    }
    pool->wake.notify_all();
    for (std::thread& t : pool->threads) t.join();
    pool->threads.clear();
    pool->chained = false;
    pool->step = nullptr;
}

// The jobs queued up to 2 x jobs ahead of the collector, which collects them
// in input order: whole jobs of `work`, or slices of `step`; the pool stopped
// at the end.
void RunQueued(int count, int jobs, const std::function<void(int)>* work, const std::function<bool(int)>* step,
               const std::function<void(int)>& begin, const std::function<void(int)>& finish) {
    MakePool();
    pool->slots.assign(size_t(count), Slot{});
    pool->step = step;
    StartPool(count, jobs, work);
    const int window = 2 * jobs;
    int submitted = 0;
    for (int i = 0; i < count; i++) {
        Submit(submitted, count, i + window);
        Collect(i, begin, finish);
    }
    StopPool();
}

}  // namespace

void ReelRunJobs(int count, int jobs, const std::function<void(int)>& begin, const std::function<void(int)>& work,
                 const std::function<void(int)>& finish) {
    if (jobs <= 1 || count <= 1) {
        for (int i = 0; i < count; i++) {
            if (begin) begin(i);
            work(i);
            if (finish) finish(i);
        }
        return;
    }
    RunQueued(count, jobs, &work, nullptr, begin, finish);
}

void ReelRunSlicedJobs(int count, int jobs, const std::function<void(int)>& begin,
                       const std::function<bool(int)>& step, const std::function<void(int)>& finish) {
    if (jobs <= 1 || count <= 1) {
        for (int i = 0; i < count; i++) {
            if (begin) begin(i);
            while (step(i)) {
            }
            if (finish) finish(i);
        }
        return;
    }
    RunQueued(count, jobs, nullptr, &step, begin, finish);
}

void ReelRunChains(int count, int jobs, const std::function<int(int, int)>& bound,
                   const std::function<void(int)>& begin, const std::function<void(int, int, int)>& work,
                   const std::function<void(int)>& finish) {
    if (jobs <= 1 || count <= 1) {
        Serial state{&begin, &finish};
        serial = &state;
        for (int c = 0, first = 0; first < count; c++) {
            const int end = bound(c, first);
            state.job = first;
            if (begin) begin(first);
            work(c, first, end);
            if (finish) finish(state.job);
            first = end;
        }
        serial = nullptr;
        return;
    }
    // Where each chain starts and ends, written before the chain is queued.
    std::vector<int> firsts(static_cast<size_t>(count)), ends(static_cast<size_t>(count));
    const std::function<void(int)> run = [&](int c) {
        OpenJob(firsts[size_t(c)]);
        work(c, firsts[size_t(c)], ends[size_t(c)]);
    };
    MakePool();
    pool->slots.assign(size_t(count), Slot{});
    pool->chained = true;
    StartPool(count, jobs, &run);
    int bounded = 0, next = 0, current = 0;  // chains bound, where the next starts, the chain of job i
    auto bindNext = [&] {
        firsts[size_t(bounded)] = next;
        next = ends[size_t(bounded)] = bound(bounded, next);
        {
            std::lock_guard<std::mutex> lock(pool->m);
            pool->queue.push_back(bounded);
        }
        // At once, so that its worker starts while the next chain is bound.
        pool->wake.notify_one();
        bounded++;
    };
    for (int i = 0; i < count; i++) {
        while (next <= i) bindNext();
        while (ends[size_t(current)] <= i) current++;
        while (next < count && bounded < current + jobs) bindNext();
        Collect(i, begin, finish);
    }
    StopPool();
}

void ReelChainJob(int i) {
    if (serial) {
        if (serial->job >= 0 && *serial->finish) (*serial->finish)(serial->job);
        serial->job = i;
        if (*serial->begin) (*serial->begin)(i);
        return;
    }
    FinishJob();
    OpenJob(i);
}
