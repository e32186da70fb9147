#include "output/DrawingWorkers.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

constexpr int kMaxParts = 4;

QThreadPool& Workers() {
    // Its own threads: a picture decode or an export on the global pool never holds up a drawing.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxParts - 1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// The tasks of one RunShared. Whoever takes a task runs it; a helper that starts after every task was
// taken (its thread was busy with another caller's work) has nothing to do, and nobody waits for it.
struct Shared {
    std::function<void(int)> task;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;  // under mutex
    std::exception_ptr error;

    void Work() {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            std::exception_ptr failed;
            try {
                task(i);
            } catch (...) {
                failed = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            if (failed && !error) error = failed;
            if (++done == count) finished.notify_all();
        }
    }
};

}  // namespace

int DrawingParts() {
    return std::clamp(QThread::idealThreadCount(), 1, kMaxParts);
}

void RunShared(int count, int parts, const std::function<void(int)>& task,
               const std::function<void()>& first) {
    const int helpers = count <= 0 ? 0 : std::min(std::clamp(parts, 1, kMaxParts), count) - 1;
    if (helpers == 0) {
        if (first) first();
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->task = task;
    shared->count = count;
    for (int h = 0; h < helpers; ++h) Workers().start([shared] { shared->Work(); });
    std::exception_ptr failedFirst;
    if (first) {
        try {
            first();
        } catch (...) {
            failedFirst = std::current_exception();
        }
    }
    shared->Work();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->count; });
    if (failedFirst) std::rethrow_exception(failedFirst);
    if (shared->error) std::rethrow_exception(shared->error);
}
