/*
 * Checks build_on_context_thread. The closure runs on a thread whose stack is at least
 * kContextThreadStackSize, and its whole return value comes back. A thrown exception instead exits
 * the process with code 101, and stderr holds exactly one fixed line.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>

#include "context_thread.hpp"

namespace quorvane {
namespace {

TEST(ContextThread, HandsBackTheWholeResultFromAnEightMebibyteStack) {
    auto result = build_on_context_thread([] {
        pthread_attr_t attr;
        // Reads the stack size of the thread that is running the closure, so the check measures
        // the thread the closure actually ran on.
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        return std::make_pair(size, std::string(100000, 'x'));
    });
    EXPECT_GE(result.first, kContextThreadStackSize);
    EXPECT_EQ(result.second.size(), 100000u);
}

TEST(ContextThreadDeathTest, AbnormalEndExitsWith101AndOneLine) {
    EXPECT_EXIT(build_on_context_thread([]() -> int { throw std::runtime_error("broken config"); }), ::testing::ExitedWithCode(101),
                "^creating the generated application context failed abnormally\n$");
}

}  // namespace
}  // namespace quorvane
