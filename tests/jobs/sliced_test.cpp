// The sliced runner on its own: jobs that stop part way and go on later,
// maybe on another worker, keep their messages together and in order, take
// turns with the other jobs in flight, and end the run where a slice ends it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tagwright/mem.h>

#include "reeldriver/jobs.h"

namespace {

int SlicesOf(int job) { return 1 + job * 7 % 5; }

// Every slice of job i writes a line of its own to each stream, the library
// a message of its own in the last; begin and finish write around them.
std::string Expected(int count, bool out) {
    std::string s;
    for (int i = 0; i < count; i++) {
        if (!out) s += "begin " + std::to_string(i) + "\n";
        for (int k = 0; k < SlicesOf(i); k++)
            s += (out ? "out " : "err ") + std::to_string(i) + "." + std::to_string(k) + "\n";
        if (!out) s += "error: job " + std::to_string(i) + " done\nfinish " + std::to_string(i) + "\n";
    }
    return s;
}

TEST(SlicedJobs, EverySliceWritesToItsJobInOrderOnAtMostTheWorkers) {
    constexpr int kCount = 12;
    for (int jobs : {1, 2, 7}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        std::vector<int> done(kCount, 0);
        std::mutex m;
        std::set<std::thread::id> threads;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        ReelRunSlicedJobs(
            kCount, jobs, [](int i) { fprintf(stderr, "begin %d\n", i); },
            [&](int i) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                const int k = done[size_t(i)]++;
                fprintf(ReelErr(), "err %d.%d\n", i, k);
                fprintf(ReelOut(), "out %d.%d\n", i, k);
                if (k + 1 < SlicesOf(i)) return true;
                swf_DefaultError("job %d done", i);
                return false;
            },
            [](int i) { fprintf(stderr, "finish %d\n", i); });
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, Expected(kCount, false));
        EXPECT_EQ(out, Expected(kCount, true));
        if (jobs == 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_LE(threads.size(), size_t(jobs));
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
        }
    }
}

// Two workers, three jobs: the first goes on until the third has had a
// slice, which only happens when a job with more to do makes way.
TEST(SlicedJobs, JobsInFlightTakeTurns) {
    std::atomic<bool> thirdRan{false};
    std::atomic<long> firstSlices{0};
    ReelRunSlicedJobs(
        3, 2, nullptr,
        [&](int i) {
            if (i == 2) thirdRan = true;
            if (i != 0) return false;
            return !thirdRan && ++firstSlices < 1000000;
        },
        nullptr);
    EXPECT_TRUE(thirdRan);
    EXPECT_LT(firstSlices, 1000000);
}

// Job `fatal` ends the program in its third slice (through the library, or
// ReelExit); jobs after it may end it too, in their first slice. What comes
// out is every message up to the end of that slice, in input order, and the
// status; a hang (the run waiting for a job no worker is left to take) is
// cut short by the alarm.
void RunEndingIn(int count, int jobs, int fatal, bool library, bool laterEndToo) {
    alarm(60);
    std::vector<int> done(size_t(count), 0);
    ReelRunSlicedJobs(
        count, jobs, nullptr,
        [&](int i) {
            const int k = done[size_t(i)]++;
            fprintf(ReelErr(), "%d.%d\n", i, k);
            if (laterEndToo && i > fatal) ReelExit(5);
            if (i == fatal && k == 2) {
                if (library) swf_Fatal("job %d fails\n", i);
                ReelExit(4);
            }
            return k < (i == 0 ? 40 : 3);
        },
        [](int i) { fprintf(stderr, "finish %d\n", i); });
    exit(0);
}

std::string MessagesUpTo(int fatal) {
    std::string s;
    for (int i = 0; i < fatal; i++) {
        for (int k = 0; k <= (i == 0 ? 40 : 3); k++) s += std::to_string(i) + "." + std::to_string(k) + "\n";
        s += "finish " + std::to_string(i) + "\n";
    }
    for (int k = 0; k <= 2; k++) s += std::to_string(fatal) + "." + std::to_string(k) + "\n";
    return s;
}

TEST(SlicedJobsDeathTest, AnEndInALaterSliceEndsTheRunAtItsJob) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunEndingIn(8, 3, 2, false, false), testing::ExitedWithCode(4),
                testing::Eq(MessagesUpTo(2)));
    EXPECT_EXIT(RunEndingIn(8, 3, 2, true, false), testing::ExitedWithCode(1),
                testing::Eq(MessagesUpTo(2) + "job 2 fails\n"));
    // Every worker stops on a job after the first while the first still has
    // slices to go: the stopped workers must go on taking them.
    EXPECT_EXIT(RunEndingIn(4, 2, 1, false, true), testing::ExitedWithCode(4),
                testing::Eq(MessagesUpTo(1)));
}

}  // namespace
