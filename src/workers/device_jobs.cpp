/*
 * Wraps the device operations of a download in efex device jobs. The block write runs on the
 * calling thread. Verification and flash access go through timed jobs, whose outcomes are reduced
 * to this module's result types.
 */
#include "workers/device_jobs.hpp"

#include <limits>

#include "efex/device.hpp"
#include "workers/block_writer.hpp"

namespace quorvane::workers {

std::variant<std::uint64_t, bridge::EfexError> write_block_to_device(std::span<const std::uint8_t> data,
                                                                     std::uint32_t start_sector,
                                                                     const ProgressContext& progress) {
    auto written = efex::run_device_job([&](flashwire::DeviceConnection& connection) {
        return fes_down_chunked(connection, data, start_sector, kFlashTagIndex, kFesDownCommand, progress);
    });
    if (!written.ok()) return written.error();
    return written.value();
}

VerifyOutcome verify_partition_on_device(std::uint32_t start_sector, std::uint64_t size, std::uint64_t deadline_secs) {
    return to_waited(efex::run_timed_device_job(
        deadline_secs, "Verification timeout",
        [=](flashwire::DeviceConnection& connection) -> efex::Outcome<bridge::VerifyResult> {
            // The flag and both checksums are passed on unchecked; the caller compares media_crc
            // with its own add-sum.
            auto answer = connection.fes_verify_value(start_sector, size);
            if (!answer) return efex::to_efex_error(answer.error());
            return bridge::VerifyResult{answer.value().flag, answer.value().fes_crc, answer.value().media_crc};
        }));
}

std::optional<bridge::EfexError> set_flash_access(bool on) {
    // With the largest possible deadline the wait is in effect unbounded.
    auto done = efex::run_timed_device_job(std::numeric_limits<std::uint64_t>::max(), "Flash access timeout",
                                           [on](flashwire::DeviceConnection& connection) {
                                               return connection.fes_flash_set_onoff(0, on);
                                           });
    // A job that failed without a device answer is treated as success, so only errors the device
    // reports reach the caller.
    if (done.ok() || is_job_failure(done.error())) return std::nullopt;
    return done.error();
}

}  // namespace quorvane::workers
