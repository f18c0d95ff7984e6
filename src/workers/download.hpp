// The raw download engine and what both download commands do around an engine:
// the sparse test, flash access on and off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "bridge/invocation.hpp"
#include "bridge/records/device.hpp"
#include "bridge/records/download.hpp"
#include "workers/device_jobs.hpp"
#include "workers/input_file.hpp"
#include "workers/job_outcome.hpp"

namespace quorvane::workers {

// An engine's answer: a result (also with success false), or the error that the
// command rejects with.
using EngineAnswer = std::variant<bridge::DownloadResult, bridge::EfexError>;

inline constexpr std::uint64_t kRawChunkSize = 1ull << 28;

// What tests change in an engine: smaller chunks, a shorter chunk deadline, and
// the device's checksum answers.
struct EngineOptions {
    std::uint64_t chunk_bytes = kRawChunkSize;  // a multiple of 64 KiB
    std::optional<std::uint64_t> chunk_deadline_secs;
    std::function<VerifyOutcome(std::uint32_t start_sector, std::uint64_t size, std::uint64_t deadline_secs)> verify =
        verify_partition_on_device;
};

// Writes `data_length` bytes from `data_offset` of the input as they are, in chunks
// of 256 MiB, each one device job under a deadline, then compares the whole range
// with the device's checksum when asked to.
EngineAnswer download_raw_partition(const std::shared_ptr<bridge::AppHandle>& app,
                                    const bridge::PartitionDownloadInfo& request, InputFile& input,
                                    const EngineOptions& options = {});

// The chunk deadline of a raw download of `data_length` bytes in `chunks` chunks:
// the time budget at 100 KiB/s (at least a minute) spread over the chunks, plus 30
// seconds each.
std::uint64_t raw_chunk_deadline_secs(std::uint64_t data_length, std::uint64_t chunks);

// Steps shared by both commands once the input is open and positioned: switch flash
// access on, run the sparse or raw engine, switch flash access off when the engine
// answered a result.
EngineAnswer run_download_engine(const std::shared_ptr<bridge::AppHandle>& app,
                                 const bridge::PartitionDownloadInfo& request, InputFile& input, bool sparse);

// Answers whether the first 28 bytes of the input are a sparse image's header.
bool is_sparse_input(std::span<const std::uint8_t, 28> header);

bridge::EfexError file_error(const char* name, std::string message);

}  // namespace quorvane::workers
