// Worker threads for the converters (-j), with output that does not depend
// on their number.
//
// A run is a list of jobs in input order. Each job's work runs on a worker;
// whatever it prints through ReelErr and ReelOut, and every message of the
// library on that thread (mem.h), goes into the job's own buffers. The
// calling thread collects the jobs in input order: for job i it calls
// begin(i), then writes i's buffered messages to standard error and standard
// output, then calls finish(i), which links the job's result into the movie.
// So the messages come in the order a single thread gives them, and the
// movie is the same for every number of workers.
//
// A fatal exit inside a job (libjpeg's, running out of memory, ReelExit)
// does not end the program on the worker: the job is recorded as ending
// with that status and the worker stops for good. The collector, reaching
// that job in input order, writes its messages and exits with the status,
// so nothing of a later file comes out first.
//
// At most 2 x jobs jobs are ahead of the collector, so the pictures in
// flight stay a small multiple of the workers whatever the number of files.
// With one job everything runs on the calling thread, as begin(i), work(i),
// finish(i), printing straight to the standard streams.
#pragma once

#include <cstdio>
#include <functional>

constexpr int kReelMaxJobs = 1024;

// The processors this process may run on (its affinity), 1 .. kReelMaxJobs.
int ReelDefaultJobs();
// The value of -j: 1 .. kReelMaxJobs, or -1 for anything else.
int ReelParseJobs(const char* value);

// This thread's standard error and standard output: a job's buffers on a
// worker, else the standard streams.
FILE* ReelErr();
FILE* ReelOut();
// exit, or on a worker the end of the job with that status.
[[noreturn]] void ReelExit(int status);

// For runs whose jobs allocate and free large blocks (decoded pictures,
// codec buffers): keeps freed memory in the process, so the next job takes
// it again, where it would otherwise go back to the system and be faulted
// in anew, page by page (with workers, each fault contending with the
// others for the process's address space). Call before ReelRunJobs; the
// peak stays that of the jobs in flight.
void ReelReuseFreedMemory();

// Makes room in the process's table of descriptors for `count` open files
// (within its limit). A table outgrown while other threads run is replaced
// only after an RCU grace period, milliseconds and tens of them on a busy
// machine, with the opening thread waiting; grown while the process is still
// single-threaded it costs nothing. The runs below make room for a few files
// a job in flight themselves; a run that holds more open (a chain's files)
// calls this first.
void ReelReserveDescriptors(int count);

// Runs jobs 0 .. count - 1 as described above; begin and finish may be empty.
void ReelRunJobs(int count, int jobs, const std::function<void(int)>& begin, const std::function<void(int)>& work,
                 const std::function<void(int)>& finish);

// Jobs that can stop part way and go on later, maybe on another worker:
// step(i) does one slice of job i and returns whether more remains. A worker
// takes the job at the front of the queue, runs one slice and, while more
// remains, puts the job at the back; so the jobs in flight go on together
// and a run of equal files takes about their work divided by the workers,
// not whole rounds of them. A job's messages go to its own buffers from all
// of its slices, in the order of the slices. Collection, fatal exits (inside
// any slice) and the jobs ahead of the collector are as in ReelRunJobs;
// exactly `jobs` workers run, or `count` when fewer. With one job each job
// runs on the calling thread: begin(i), step(i) until it is done, finish(i).
// Nothing of the output may depend on where the slices end; a step should
// take a fixed share of its job's work, never one that depends on `jobs`.
void ReelRunSlicedJobs(int count, int jobs, const std::function<void(int)>& begin,
                       const std::function<bool(int)>& step, const std::function<void(int)>& finish);

// Work that runs through consecutive jobs on one worker (a chain), where
// only the work itself can tell where a chain ends but can tell it quickly:
// bound(c, first) runs on the calling thread, for chains c = 0, 1, ... in
// order, and returns the job that chain c, starting at job `first`, stops
// before (first + 1 .. count); the chains go on until job count - 1 is
// taken. Then work(c, first, end) runs on a worker and calls ReelChainJob(i)
// before each job i after `first`, in order; messages go to job i's buffers.
// Bounding on the calling thread lets every chain start at once instead of
// after the one before it. Collection and fatal exits are as in
// ReelRunJobs; at most `jobs` chains are bound and not yet collected, so
// whatever bound holds for a chain (open files) stays within jobs chains'
// worth. With one job each chain runs on the calling thread: bound, then
// work with begin(i) and finish(i) around each of its jobs.
void ReelRunChains(int count, int jobs, const std::function<int(int, int)>& bound,
                   const std::function<void(int)>& begin, const std::function<void(int, int, int)>& work,
                   const std::function<void(int)>& finish);
// Inside a chain: it goes on to job i; the job before is done.
void ReelChainJob(int i);
