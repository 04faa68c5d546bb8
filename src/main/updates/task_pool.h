#pragma once
// Fire-and-forget background work: a small pool whose threads start with the
// first task and live until the process ends.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ports/ports.h"

namespace plenavo::updates {

class TaskPool final : public TaskRunner {
public:
    explicit TaskPool(unsigned threads = 2) : size_(threads ? threads : 1) {}
    ~TaskPool() override;
    // A task's exception is swallowed there: a worker never dies of one.
    void spawn(std::function<void()> task) override;

private:
    void work();
    unsigned size_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The process-wide pool for update checks.
TaskPool& background_pool();

}  // namespace plenavo::updates
