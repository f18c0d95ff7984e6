// One chunk of the raw engine on its way to the device. The engine reads the chunk
// piece by piece into a few buffers while the chunk's device job sends the pieces
// read before, so memory stays a few MiB whatever the partition's size and the USB
// link does not wait for the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bridge/invocation.hpp"
#include "bridge/runtime.hpp"
#include "efex/timed_wait.hpp"
#include "workers/job_outcome.hpp"

namespace quorvane::workers {

inline constexpr std::size_t kChunkPieceSize = 1 << 20;  // a multiple of the 64 KiB transfer
inline constexpr std::size_t kChunkPieceCount = 4;

struct ChunkTarget {
    std::shared_ptr<bridge::AppHandle> app;  // the job keeps its own copy: it may outlive the engine's wait
    std::string partition_name;
    std::uint64_t bytes_before = 0;
    std::uint64_t total_bytes = 0;
    std::uint32_t start_sector = 0;
    std::uint64_t length = 0;
};

class ChunkWrite {
public:
    // Starts the chunk's device job on the blocking pool; the deadline runs from now.
    ChunkWrite(ChunkTarget target, std::uint64_t deadline_secs, bridge::Runtime& runtime = bridge::Runtime::instance());
    // Lets go of a job that still runs; it stops at its next piece.
    ~ChunkWrite();
    ChunkWrite(const ChunkWrite&) = delete;
    ChunkWrite& operator=(const ChunkWrite&) = delete;

    // The buffer for the next piece, sized to it; empty once the job has ended or
    // the deadline has passed, and when every piece has been handed over.
    std::span<std::uint8_t> next_piece();
    // Hands the piece from next_piece() to the job.
    void piece_filled();
    // The input failed: the job stops at its next piece and its answer is not awaited.
    void abandon();
    // The job's answer, awaited until the deadline; a finished job wins over a
    // deadline that has passed as well.
    Waited<std::uint64_t> wait();

    struct Stream;

private:
    std::shared_ptr<Stream> stream_;
    efex::Clock::time_point deadline_;
};

}  // namespace quorvane::workers
