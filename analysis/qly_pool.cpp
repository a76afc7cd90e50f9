/*
 * Runs a body over indices 0..count-1 on a process-wide set of worker threads plus the calling
 * thread. run publishes the task pointer, count and a new generation under mutex_ and wakes the
 * workers. Every participant then claims indices from the shared atomic next_ until it passes
 * count. The caller waits on done_ until finished_ equals count and active_ is zero, so the
 * caller's task is referenced only while it lives. job_mutex_ admits one job at a time; a busy
 * pool, no workers or a count below 2 runs inline. pool() builds the pool on first use, and its
 * destructor stops and joins the workers.
 */
#include "qly_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qly {

namespace {

class Pool {
public:
    Pool()
    {
        const unsigned hw = std::thread::hardware_concurrency();
        // Workers are the cores capped at 16, minus one for the caller: 8 cores give 7 workers; 1
        // core or an unknown count (0) gives none.
        const unsigned want = (hw == 0 ? 1u : hw > 16u ? 16u : hw) - 1u;
        try {
            for (unsigned i = 0; i < want; i++) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than cores: the work still gets done.
        }
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    void run(int count, const std::function<void(int)>& task)
    {
        std::unique_lock<std::mutex> job(job_mutex_, std::try_to_lock);
        if (!job.owns_lock() || workers_.empty() || count < 2) {
            for (int i = 0; i < count; i++) task(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            count_ = count;
            next_.store(0);
            finished_.store(0);
            generation_++;
        }
        wake_.notify_all();
        take(task, count);
        // Done when every task has returned and no worker still holds this job;
        // a worker that wakes later finds no job and sleeps again.
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_.load() == count && active_ == 0; });
        task_ = nullptr;
    }

private:
    void take(const std::function<void(int)>& task, int count)
    {
        for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
            task(i);
            finished_.fetch_add(1);
        }
    }

    void work()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Waking only on a changed generation keeps a worker from rejoining a job it already
            // served; one that wakes after run cleared task_ just records the generation and
            // sleeps again.
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (!task_) continue;
            const std::function<void(int)>* task = task_;
            const int count = count_;
            active_++;
            lock.unlock();
            take(*task, count);
            lock.lock();
            active_--;
            done_.notify_one();
        }
    }

    std::mutex job_mutex_;  // one parallel_for at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0}, finished_{0};
    int active_ = 0;  // workers inside the current job
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

Pool& pool()
{
    static Pool p;
    return p;
}

}  // namespace

void parallel_for(int count, const std::function<void(int)>& task) { pool().run(count, task); }

int pool_threads() { return pool().threads(); }

}  // namespace qly
