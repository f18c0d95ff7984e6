#include "bridge/runtime.hpp"

#include <algorithm>
#include <thread>

namespace quorvane::bridge {

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads), serial_(1) {}

Runtime::~Runtime() {
    // Jobs that outlived their command are let go with the process; never wait here.
    tasks_.stop();
    blocking_.stop();
    serial_.stop();
}

Runtime& Runtime::instance() {
    // Deliberately leaked: detached jobs may still run when static destructors would.
    static Runtime* runtime = new Runtime(std::max(4u, std::thread::hardware_concurrency()), 64);
    return *runtime;
}

}  // namespace quorvane::bridge
