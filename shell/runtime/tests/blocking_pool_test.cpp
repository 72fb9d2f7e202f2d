// The blocking-work pool: threads on demand up to the limit, named, jobs in arrival order, and
// shutdown answering what has not started while what runs finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/os/thread_name.h"
#include "shell/runtime/blocking_pool.h"

namespace nurvo::runtime {
namespace {

// What happened to the jobs, in order.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
    std::set<std::string> thread_names;
    bool open = false;  // gated jobs wait for this

    void add(std::string entry) {
        const std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        changed.notify_all();
    }
    void release() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entries.size() >= count; });
    }
};

class Recorded final : public Job {
  public:
    Recorded(Journal& journal, std::string name, bool gated)
        : journal_(journal), name_(std::move(name)), gated_(gated) {}

    void run() override {
        {
            std::unique_lock lock(journal_.mutex);
            journal_.thread_names.insert(os::current_thread_name().value_or("?"));
            if (gated_) {
                journal_.entries.push_back("started " + name_);
                journal_.changed.notify_all();
                journal_.changed.wait(lock, [&] { return journal_.open; });
            }
        }
        journal_.add("ran " + name_);
    }
    void abandon(std::string_view why) override {
        journal_.add("abandoned " + name_ + ": " + std::string(why));
    }

  private:
    Journal& journal_;
    std::string name_;
    bool gated_;
};

TEST(BlockingPool, OneThreadTakesTheJobsInTheOrderTheyCame) {
    Journal journal;
    {
        BlockingPool pool(1);
        pool.submit(std::make_unique<Recorded>(journal, "gate", true));
        journal.wait_for(1);
        for (int i = 1; i <= 5; ++i) {
            pool.submit(std::make_unique<Recorded>(journal, std::to_string(i), false));
        }
        journal.release();
        journal.wait_for(7);
        EXPECT_EQ(pool.thread_count(), 1U);
    }
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"started gate", "ran gate", "ran 1",
                                                         "ran 2", "ran 3", "ran 4", "ran 5"}));
}

TEST(BlockingPool, SixteenNamedThreadsAtMostAndTheRestWaitsItsTurn) {
    Journal journal;
    BlockingPool pool;
    EXPECT_EQ(pool.thread_count(), 0U);  // none before work arrives
    for (int i = 0; i < 20; ++i) {
        pool.submit(std::make_unique<Recorded>(journal, std::to_string(i), true));
    }
    journal.wait_for(16);
    EXPECT_EQ(pool.thread_count(), 16U);
    journal.release();
    journal.wait_for(16 + 4 + 20);
    EXPECT_EQ(pool.thread_count(), 16U);
    std::set<std::string> expected;
    for (int i = 1; i <= 16; ++i) {
        expected.insert("nurvo-pool-" + std::to_string(i));
    }
    EXPECT_EQ(journal.thread_names, expected);
}

TEST(BlockingPool, ShutdownAnswersWaitingJobsAndLetsRunningOnesFinish) {
    Journal journal;
    BlockingPool pool(2);
    pool.submit(std::make_unique<Recorded>(journal, "a", true));
    pool.submit(std::make_unique<Recorded>(journal, "b", true));
    journal.wait_for(2);
    pool.submit(std::make_unique<Recorded>(journal, "c", false));
    pool.submit(std::make_unique<Recorded>(journal, "d", false));
    pool.shutdown();
    pool.submit(std::make_unique<Recorded>(journal, "e", false));
    journal.release();
    journal.wait_for(7);
    const std::vector<std::string> after_start(journal.entries.begin() + 2, journal.entries.end());
    const std::multiset<std::string> outcomes(after_start.begin(), after_start.end());
    EXPECT_EQ(outcomes, (std::multiset<std::string>{
                            "abandoned c: cancelled: Nurvo is shutting down",
                            "abandoned d: cancelled: Nurvo is shutting down",
                            "abandoned e: cancelled: Nurvo is shutting down", "ran a", "ran b"}));
}

TEST(BlockingPool, AJobNoThreadCanTakeIsAnsweredWithTheSystemsText) {
    Journal journal;
    int starts = 0;
    BlockingPool pool(4, [&](std::string name, std::function<void()> body) -> Result<std::thread> {
        if (++starts > 1) {
            return fail("Resource temporarily unavailable");
        }
        return start_pool_thread(std::move(name), std::move(body));
    });
    // The second start fails, but a thread exists: the job waits for it.
    pool.submit(std::make_unique<Recorded>(journal, "a", true));
    journal.wait_for(1);
    pool.submit(std::make_unique<Recorded>(journal, "b", false));
    journal.release();
    journal.wait_for(3);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"started a", "ran a", "ran b"}));

    Journal alone;
    BlockingPool none(4, [](std::string, std::function<void()>) -> Result<std::thread> {
        return fail("Resource temporarily unavailable");
    });
    none.submit(std::make_unique<Recorded>(alone, "x", false));
    EXPECT_EQ(alone.entries,
              (std::vector<std::string>{
                  "abandoned x: blocking work could not start: Resource temporarily unavailable"}));
}

// A job that ends by an exception is still answered, and its thread goes on with the next.
TEST(BlockingPool, AJobThatThrowsIsAbandonedWithItsText) {
    class Throwing final : public Job {
      public:
        explicit Throwing(Journal& journal) : journal_(journal) {}
        void run() override { throw std::runtime_error("out of luck"); }
        void abandon(std::string_view why) override {
            journal_.add("abandoned: " + std::string(why));
        }

      private:
        Journal& journal_;
    };
    Journal journal;
    BlockingPool pool(1);
    pool.submit(std::make_unique<Throwing>(journal));
    pool.submit(std::make_unique<Recorded>(journal, "next", false));
    journal.wait_for(2);
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"abandoned: blocking work did not complete: out of luck",
                                        "ran next"}));
}

// A job may hold the pool (a page command holds its context, which holds the pool): when it is
// the last owner, the pool ends on that job's thread, and the thread must not touch it after.
TEST(BlockingPool, TheLastOwnerLettingGoInsideAJobLeavesItsThreadSound) {
    class Owning final : public Job {
      public:
        Owning(Journal& journal, std::shared_ptr<BlockingPool> pool)
            : journal_(journal), pool_(std::move(pool)) {}
        ~Owning() override {
            pool_.reset();  // joins the other threads, detaches this one
            journal_.add("pool gone");
        }
        void run() override {
            std::unique_lock lock(journal_.mutex);
            journal_.changed.wait(lock, [&] { return journal_.open; });
        }
        void abandon(std::string_view why) override {
            journal_.add("abandoned: " + std::string(why));
        }

      private:
        Journal& journal_;
        std::shared_ptr<BlockingPool> pool_;
    };
    Journal journal;
    // Each thread says when its body has returned, so the test outlives every use of the pool.
    const ThreadStart start = [&](std::string name, std::function<void()> body) {
        return start_pool_thread(std::move(name), [&journal, body = std::move(body)] {
            body();
            journal.add("thread ended");
        });
    };
    auto pool = std::make_shared<BlockingPool>(2, start);
    pool->submit(std::make_unique<Owning>(journal, pool));
    pool->submit(std::make_unique<Recorded>(journal, "other", false));
    journal.wait_for(1);  // the second thread ran "other" and waits
    pool.reset();         // the job holds the last owner now
    journal.release();
    journal.wait_for(4);
    const std::multiset<std::string> outcomes(journal.entries.begin(), journal.entries.end());
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"ran other", "pool gone", "thread ended",
                                                    "thread ended"}));
}

}  // namespace
}  // namespace nurvo::runtime
