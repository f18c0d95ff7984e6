// The timed wait of device commands: deadline arithmetic, the finished job winning over
// a passed deadline, and every way a job can end.
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "efex/timed_wait.hpp"

namespace quorvane::efex {
namespace {

using std::chrono::seconds;

// headroom is the whole number of seconds left before the clock's maximum, so adding exactly
// headroom seconds still fits. One second more, or any larger count such as 2^63 or UINT64_MAX,
// gives start + kFarDeadline. When even that sum would pass the maximum, deadline_after clamps to
// time_point::max. The last case shows this: a start 5 s before max plus 10 s gives max.
TEST(Deadline, IsStartPlusSecondsUnlessThatCannotBeRepresented) {
    const auto now = Clock::now();
    const auto max = Clock::time_point::max();
    const auto headroom = std::chrono::duration_cast<seconds>(max - now).count();
    struct Case {
        Clock::time_point start;
        std::uint64_t secs;
        Clock::time_point expected;
    } cases[] = {
        {now, 0, now},
        {now, 7, now + seconds(7)},
        {now, static_cast<std::uint64_t>(headroom), now + seconds(headroom)},
        {now, static_cast<std::uint64_t>(headroom) + 1, now + kFarDeadline},
        {now, std::numeric_limits<std::uint64_t>::max(), now + kFarDeadline},
        {now, std::uint64_t{1} << 63, now + kFarDeadline},
        // So late that even 30 years do not fit: the farthest moment the clock has.
        {max - seconds(5), 10, max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deadline_after(c.start, c.secs), c.expected) << c.secs;
    }
}

// The slot is finished before await is called, and the deadline passed 10 s ago. await must still
// return the stored value, not report a timeout. await's result is tested for presence before
// ok(), so it can be empty.
TEST(TimedWait, AFinishedJobWinsOverADeadlineThatHasAlsoPassed) {
    detail::JobSlot<int> slot;
    slot.finish(Outcome<int>(42));
    auto result = slot.await(Clock::now() - seconds(10));
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), 42);
}

// run_timed passes on the job's Outcome unchanged, whether it holds a value or the job's own error
// code and name.
TEST(TimedWait, AnswersTheJobsValueOrError) {
    bridge::Runtime runtime(1, 2);
    auto value = run_timed(5, "t", [] { return Outcome<int>(7); }, runtime);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 7);

    auto error = run_timed(5, "t", [] { return Outcome<int>(EfexError{-13, "UsbTransfer", "USB transfer failed"}); }, runtime);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().code, -13);
    EXPECT_EQ(error.error().name, "UsbTransfer");
}

// With 0 seconds, run_timed answers Timeout (-110) with the caller's text while the job is still
// blocked on the gate. The gate is then opened, and the finished promise proves the job kept
// running afterward. The job holds its own copy of the shared future, so it stays valid after the
// timeout answer.
TEST(TimedWait, AnswersTimeoutAtOnceAndLetsTheJobRunOn) {
    bridge::Runtime runtime(1, 2);
    std::promise<void> gate;
    std::promise<void> finished;
    auto gate_future = gate.get_future().share();
    auto result = run_timed(
        0, "Read memory timeout",
        [gate_future, &finished] {
            gate_future.wait();
            finished.set_value();
            return Outcome<Done>(Done{});
        },
        runtime);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -110);
    EXPECT_EQ(result.error().name, "Timeout");
    EXPECT_EQ(result.error().message, "Read memory timeout");
    gate.set_value();
    finished.get_future().wait();  // the job was let go, not cancelled
}

// An exception thrown by the job becomes TaskError (-1), and its message carries the exception
// text after "failed: ".
TEST(TimedWait, AJobThatFaultsAnswersTaskError) {
    bridge::Runtime runtime(1, 2);
    auto result = run_timed(5, "t", []() -> Outcome<int> { throw std::runtime_error("boom"); }, runtime);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, -1);
    EXPECT_EQ(result.error().name, "TaskError");
    EXPECT_NE(result.error().message.find("failed: boom"), std::string::npos) << result.error().message;
}

// The runner is never run. Destroying it finishes the slot with TaskError, and the message
// includes the job id 9. The moved-from holder is destroyed first and must not report. await with
// the current time returns at once because the slot is already finished.
TEST(TimedWait, AJobTheRuntimeDropsUnrunAnswersTaskError) {
    auto slot = std::make_shared<detail::JobSlot<int>>();
    {
        detail::JobRunner<int, Outcome<int> (*)()> runner(slot, [] { return Outcome<int>(1); }, 9);
        auto moved = std::move(runner);  // only the holder that is finally destroyed reports
    }
    auto result = slot->await(Clock::now());
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().name, "TaskError");
    EXPECT_EQ(result->error().message, "device job 9 was cancelled");
}

}  // namespace
}  // namespace quorvane::efex
