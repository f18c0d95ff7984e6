// The asynchronous runtime: a pool for command tasks, a separate pool for blocking
// jobs (device transfers, verification, network probes) and one serial worker that
// runs the synchronous commands one at a time in arrival order.
#pragma once

#include <cstddef>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace quorvane::bridge {

class Runtime {
public:
    Runtime(std::size_t task_threads, std::size_t blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process-wide runtime, made on first use.
    static Runtime& instance();

    template <class F>
    void spawn(F&& f) {
        asio::post(tasks_, std::forward<F>(f));
    }
    template <class F>
    void spawn_blocking(F&& f) {
        asio::post(blocking_, std::forward<F>(f));
    }
    template <class F>
    void run_serial(F&& f) {
        asio::post(serial_, std::forward<F>(f));
    }

    asio::thread_pool& tasks() { return tasks_; }
    asio::thread_pool& blocking() { return blocking_; }

private:
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
    asio::thread_pool serial_;
};

}  // namespace quorvane::bridge
