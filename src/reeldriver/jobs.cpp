// Worker threads and the in-order collector of their output.
#include "reeldriver/jobs.h"

#include <sched.h>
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
    int busy = 0;  // jobs being worked on
    bool stop = false;
};
Pool* pool = nullptr;

// The job this worker thread is on, and its buffers.
thread_local FILE* tErr = nullptr;
thread_local FILE* tOut = nullptr;
thread_local int tJob = -1;

void CloseBuffers() {
    fclose(tErr);
    fclose(tOut);
    tErr = tOut = nullptr;
    swf_SetThreadMessages(nullptr, nullptr);
}

[[noreturn]] void EndJob(int status) {
    CloseBuffers();
    {
        std::lock_guard<std::mutex> lock(pool->m);
        Slot& s = pool->slots[size_t(tJob)];
        s.exitStatus = status;
        s.done = true;
        pool->busy--;
    }
    pool->finished.notify_all();
    // The collector ends the program when it reaches this job.
    for (;;) pause();
}

void Worker() {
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
        Slot& s = pool->slots[size_t(i)];
        tJob = i;
        tErr = open_memstream(&s.err, &s.errSize);
        tOut = open_memstream(&s.out, &s.outSize);
        if (!tErr || !tOut) {
            fputs("FATAL: Out of memory\n", stderr);
            _exit(1);
        }
        swf_SetThreadMessages(tErr, EndJob);
        (*pool->work)(i);
        CloseBuffers();
        {
            std::lock_guard<std::mutex> lock(pool->m);
            s.done = true;
            pool->busy--;
        }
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

FILE* ReelErr() { return tErr ? tErr : stderr; }
FILE* ReelOut() { return tOut ? tOut : stdout; }

void ReelExit(int status) {
    if (tErr) EndJob(status);
    exit(status);
}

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
    if (!pool) {
        pool = new Pool;
        atexit(Quiesce);
    }
    pool->slots.assign(size_t(count), Slot{});
    pool->work = &work;
    pool->stop = false;
    const int threads = jobs < count ? jobs : count;
    for (int k = 0; k < threads; k++) pool->threads.emplace_back(Worker);

    const int window = 2 * jobs;
    int submitted = 0;
    for (int i = 0; i < count; i++) {
        {
            std::lock_guard<std::mutex> lock(pool->m);
            for (; submitted < count && submitted < i + window; submitted++) pool->queue.push_back(submitted);
        }
        pool->wake.notify_all();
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
    {
        std::lock_guard<std::mutex> lock(pool->m);
        pool->stop = true;
    }
    pool->wake.notify_all();
    for (std::thread& t : pool->threads) t.join();
    pool->threads.clear();
}
