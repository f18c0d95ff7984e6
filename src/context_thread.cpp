/*
 * Runs a body on a pthread with a chosen stack size and blocks until it ends. A thrown exception
 * becomes a flag that is checked after the join.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane {
namespace {

struct ThreadBody {
    std::function<void()> body;
    bool failed = false;
};

void* context_thread_main(void* arg) {
    auto* state = static_cast<ThreadBody*>(arg);
    try {
        state->body();
    } catch (...) {
        state->failed = true;  // seen at the join
    }
    return nullptr;
}

}  // namespace

void run_on_context_thread(std::function<void()> body) {
    // The state sits in this frame and outlives the thread, because the join below always happens
    // before return.
    ThreadBody state{std::move(body)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStackSize);
    pthread_t thread;
    // The thread's start routine receives the address of state.
    int rc = pthread_create(&thread, &attr, context_thread_main, &state);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc), rc);
        std::exit(EXIT_FAILURE);
    }
    pthread_setname_np(thread, "gen-context");
    pthread_join(thread, nullptr);
    if (state.failed) {
        std::fputs("creating the generated application context failed abnormally\n", stderr);
        std::fflush(stderr);
        // _Exit ends the process at once, without running atexit handlers or static destructors.
        std::_Exit(101);
    }
}

}  // namespace quorvane
