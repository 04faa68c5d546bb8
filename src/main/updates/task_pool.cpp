#include "updates/task_pool.h"

namespace plenavo::updates {

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
        if (threads_.size() < size_) threads_.emplace_back([this] { work(); });
    }
    cv_.notify_one();
}

void TaskPool::work() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
        }
    }
}

TaskPool& background_pool() {
    // Never destroyed: detached work may still run while the process exits.
    static TaskPool* pool = new TaskPool(2);
    return *pool;
}

}  // namespace plenavo::updates
