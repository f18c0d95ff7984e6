/*
 * Runs a partition download. run_download_engine checks the sector range, turns flash access on,
 * hands the input to the sparse or raw engine, and turns flash access off unless the engine
 * answered an error. The raw engine splits the data into chunks. For each chunk it checks the
 * input is long enough, starts a ChunkWrite and streams the file into it, optionally folding each
 * byte into an add-sum. After the last chunk it compares that sum with the media checksum the
 * device reports. Cancel requests are taken before each chunk and before verification.
 */
#include "workers/download.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "workers/add_sum.hpp"
#include "workers/cancel.hpp"
#include "workers/chunk_write.hpp"
#include "workers/device_jobs.hpp"
#include "workers/events.hpp"
#include "workers/sparse/download.hpp"
#include "workers/sparse/utils.hpp"

namespace quorvane::workers {

using bridge::DownloadResult;
using bridge::EfexError;

EfexError file_error(const char* name, std::string message) { return EfexError{-1, name, std::move(message)}; }

// Allows about 100 KiB per second over the whole data, at least 60 seconds, split evenly among the
// chunks plus 30 seconds each. For example, 1 GiB in 8 chunks gives 10485 / 8 = 1310, plus 30, so
// 1340 seconds.
std::uint64_t raw_chunk_deadline_secs(std::uint64_t data_length, std::uint64_t chunks) {
    const auto budget = static_cast<std::uint64_t>(std::max(static_cast<double>(data_length) / 102400.0, 60.0));
    return budget / std::max<std::uint64_t>(chunks, 1) + 30;
}

namespace {

// Reads one chunk into the pieces of its write while the job sends them. Answers an
// input error; the write's own outcome comes from ChunkWrite::wait.
std::optional<EfexError> stream_chunk(ChunkWrite& write, InputFile& input, AddSumState* sum) {
    for (auto piece = write.next_piece(); !piece.empty(); piece = write.next_piece()) {
        if (auto cause = input.read_exact(piece)) {
            // The job is not awaited: pieces already handed over may still be sent before it
            // stops.
            write.abandon();
            return file_error("FileRead", "Failed to read file data: " + *cause);
        }
        // Only fully read pieces are summed, in file order, so the finished sum equals the add-sum
        // of all the data whatever the piece sizes.
        if (sum) add_sum_update(*sum, piece);
        write.piece_filled();
    }
    return std::nullopt;
}

}  // namespace

EngineAnswer download_raw_partition(const std::shared_ptr<bridge::AppHandle>& app,
                                    const bridge::PartitionDownloadInfo& request, InputFile& input,
                                    const EngineOptions& options) {
    bridge::AppHandle& events = *app;
    const auto& partition = request.partition;
    const std::string& name = partition.name;
    log_info(events, fmt::format("Starting partition download: {}", name));
    log_info(events, fmt::format("Partition address: 0x{:x}", partition.address));
    log_info(events, fmt::format("Partition size: {} sectors", partition.length));
    log_info(events, fmt::format("Data offset: {}, Data length: {} bytes", request.data_offset, request.data_length));

    // 64-bit: a length near 2^55 sectors must not wrap into a small size.
    const bool fits = partition.length <= UINT64_MAX / 512 && request.data_length <= partition.length * 512;
    if (!fits) {
        log_error(events, fmt::format("Data size {} exceeds partition size {}", request.data_length, partition.length * 512));
        return DownloadResult{false, 0, name};
    }
    if (auto cause = input.seek(request.data_offset)) return file_error("FileSeek", "Failed to seek file offset: " + *cause);

    const auto start_sector = static_cast<std::uint32_t>(partition.address);
    std::optional<AddSumState> sum;
    if (request.need_verify) sum.emplace();
    const std::uint64_t chunk_bytes = options.chunk_bytes;
    // Rounds up: 2.5 chunks' worth of data gives 3 chunks. Zero data gives no chunks, and without
    // verification a success with 0 bytes.
    const std::uint64_t chunks = (request.data_length + chunk_bytes - 1) / chunk_bytes;
    const std::uint64_t chunk_deadline =
        options.chunk_deadline_secs.value_or(raw_chunk_deadline_secs(request.data_length, chunks));
    std::uint64_t bytes_written = 0;

    for (std::uint64_t i = 0; i < chunks; ++i) {
        if (auto cancelled = take_cancel_request()) return *cancelled;
        const std::uint64_t offset = i * chunk_bytes;
        const std::uint64_t size = std::min(request.data_length - offset, chunk_bytes);
        // Each chunk seeks to its own offset instead of relying on where the last read ended.
        if (auto cause = input.seek(request.data_offset + offset)) {
            return file_error("FileSeek", "Failed to seek file offset: " + *cause);
        }
        // A chunk streams to the device as it is read: an input that ends inside it
        // is refused before any of it is written, as if it had been read whole.
        auto file_size = input.size();
        if (auto* cause = std::get_if<std::string>(&file_size)) return file_error("FileRead", "Failed to read file data: " + *cause);
        if (std::get<std::uint64_t>(file_size) < request.data_offset + offset + size) {
            return file_error("FileRead", std::string("Failed to read file data: ") + kShortReadText);
        }

        // The start sector advances by offset / 512; with 1 MiB chunks, the third chunk starts
        // 4096 sectors after start_sector. bytes_written becomes the chunk's progress base.
        ChunkWrite write(ChunkTarget{app, name, bytes_written, request.data_length,
                                     start_sector + static_cast<std::uint32_t>(offset / 512), size},
                         chunk_deadline);
        if (auto error = stream_chunk(write, input, sum ? &*sum : nullptr)) return *error;
        Waited<std::uint64_t> outcome = write.wait();
        if (auto* count = std::get_if<std::uint64_t>(&outcome)) {
            bytes_written += *count;
            continue;
        }
        if (auto* error = std::get_if<EfexError>(&outcome)) {
            log_error(events, fmt::format("Partition {} download failed: {}", name, error->message));
        } else if (auto* failed = std::get_if<JobFailed>(&outcome)) {
            log_error(events, fmt::format("Download task error: {}", failed->text));
        } else {
            log_error(events, "Download timeout");
        }
        // Unlike input errors, which come back as EfexError, a failed chunk ends in an
        // unsuccessful DownloadResult holding the bytes of the chunks before it.
        return DownloadResult{false, bytes_written, name};
    }

    if (request.need_verify) {
        if (auto cancelled = take_cancel_request()) return *cancelled;
        log_info(events, fmt::format("Verifying {}", name));
        emit_download_progress(events, fmt::format("Verifying {}", name), name, bytes_written, request.data_length);
        // Finishing adds the last one to three bytes of a length not divisible by 4 as one value.
        const std::uint32_t local = add_sum_finish(*sum);
        const VerifyOutcome outcome =
            options.verify(start_sector, request.data_length, verification_deadline_secs(request.data_length));
        // A board whose flash does not match the image is never reported as flashed.
        std::optional<std::string> failure;
        // A result whose flag is not kVerifyFlagValid fails verification, just like a device error
        // or a failed job.
        if (const auto* answer = std::get_if<bridge::VerifyResult>(&outcome); answer && answer->flag == bridge::kVerifyFlagValid) {
            // The device's media_crc is cast to 32 bits before the comparison.
            const auto device = static_cast<std::uint32_t>(answer->media_crc);
            if (device == local) {
                log_info(events, fmt::format("Partition {} verification successful", name));
            } else {
                failure = fmt::format("Partition {} checksum mismatch: local=0x{:x}, device=0x{:x}", name, local, device);
            }
        } else if (std::holds_alternative<DeadlinePassed>(outcome)) {
            failure = fmt::format("Partition {} verification timeout", name);
        } else {
            failure = fmt::format("Partition {} verification failed", name);
        }
        if (failure) {
            log_error(events, *failure);
            return DownloadResult{false, bytes_written, name};
        }
    }

    log_info(events, fmt::format("Partition {} download completed, {} bytes written", name, bytes_written));
    return DownloadResult{true, bytes_written, name};
}

// Reads the 28-byte header and lets the sparse module decide whether its fields mark a sparse
// image.
bool is_sparse_input(std::span<const std::uint8_t, 28> header) {
    return sparse::is_sparse_header(sparse::read_sparse_header(header));
}

EngineAnswer run_download_engine(const std::shared_ptr<bridge::AppHandle>& app,
                                 const bridge::PartitionDownloadInfo& request, InputFile& input, bool sparse) {
    bridge::AppHandle& events = *app;
    const auto& partition = request.partition;
    // The protocol addresses 32-bit sectors; a partition reaching beyond them would
    // be written over the start of the storage.
    if (partition.address > (1ull << 32) || partition.length > (1ull << 32) - partition.address) {
        log_error(events, fmt::format("Partition {} (sectors 0x{:x} + {}) ends beyond the device's 32-bit sector range",
                                      partition.name, partition.address, partition.length));
        return DownloadResult{false, 0, partition.name};
    }
    log_info(events, "Turning on flash access");
    if (auto error = set_flash_access(true)) {
        log_error(events, fmt::format("Failed to turn on flash access: {}", error->message));
        return *error;
    }
    EngineAnswer answer;
    if (sparse) {
        log_info(events, fmt::format("Partition {} is in sparse format", partition.name));
        answer = sparse::download_sparse_partition(app, request, input);
    } else {
        answer = download_raw_partition(app, request, input);
    }
    // After an engine error flash access stays on. A DownloadResult, successful or not, still
    // turns it off.
    if (std::holds_alternative<EfexError>(answer)) return answer;
    log_info(events, "Turning off flash access");
    if (auto error = set_flash_access(false)) {
        // Failing to turn it off only warns; the download's answer stands.
        log_warn(events, fmt::format("Failed to turn off flash access: {}", error->message));
    }
    return answer;
}

}  // namespace quorvane::workers
