/*
 * Writes one partition from a whole separate file. It opens and sizes the file, trims the length
 * to the partition, and tests the first 28 bytes for a sparse header. It then rewinds and hands
 * the file to the shared engine steps with data offset 0. Open, metadata, read and seek failures
 * reject as file errors, while an empty file answers a failed result.
 */
#include "workers/download_file.hpp"

#include <array>

#include <fmt/format.h>

#include "workers/cancel.hpp"
#include "workers/events.hpp"

namespace quorvane::workers {

EngineAnswer download_partition_from_separate_file(const std::shared_ptr<bridge::AppHandle>& app,
                                                   const bridge::ExternalFileDownloadInfo& request) {
    clear_cancel_request();
    bridge::AppHandle& events = *app;
    const auto& partition = request.partition;
    log_info(events, fmt::format("Downloading partition {} from file: {}", partition.name, request.file_path));
    auto opened = InputFile::open(request.file_path);
    if (auto* cause = std::get_if<std::string>(&opened)) {
        return file_error("FileOpen", fmt::format("Failed to open file {}: {}", request.file_path, *cause));
    }
    InputFile& input = std::get<InputFile>(opened);
    auto size = input.size();
    if (auto* cause = std::get_if<std::string>(&size)) return file_error("FileMeta", "Failed to get file metadata: " + *cause);
    const std::uint64_t file_size = std::get<std::uint64_t>(size);
    // An empty file is a result with success false and zero bytes, not an error, so the command
    // resolves instead of rejecting.
    if (file_size == 0) {
        log_error(events, fmt::format("File {} is empty", request.file_path));
        return bridge::DownloadResult{false, 0, partition.name};
    }

    // 64-bit: a partition length near 2^55 sectors must not wrap into a small size.
    const std::uint64_t partition_bytes = partition.length > UINT64_MAX / 512 ? UINT64_MAX : partition.length * 512;
    std::uint64_t data_length = file_size;
    // Example: a 1048576-byte file for a partition of 1024 sectors (524288 bytes) writes only the
    // file's first 524288 bytes.
    if (file_size > partition_bytes) {
        log_warn(events, fmt::format("File size {} exceeds partition size {}, will truncate", file_size, partition_bytes));
        data_length = partition_bytes;
    }
    log_info(events, fmt::format("Partition address: 0x{:x}", partition.address));
    log_info(events, fmt::format("Partition size: {} sectors", partition.length));
    log_info(events, fmt::format("File size: {} bytes", file_size));

    std::array<std::uint8_t, 28> header{};
    // A file shorter than 28 bytes stops here with the short-read text as a FileRead error.
    if (auto cause = input.read_exact(header)) return file_error("FileRead", "Failed to read file header: " + *cause);
    const bool sparse = is_sparse_input(header);
    // The header read moved the position 28 bytes; the engine must see the file from its first
    // byte.
    if (auto cause = input.seek(0)) return file_error("FileSeek", "Failed to seek file: " + *cause);

    // Offset 0 and the trimmed length mark the part of the file to write.
    const bridge::PartitionDownloadInfo engine_request{partition, 0, data_length, request.need_verify, request.file_path};
    return run_download_engine(app, engine_request, input, sparse);
}

}  // namespace quorvane::workers
