/*
 * Writes one partition from a byte range of the firmware image. It opens the image and answers a
 * failed result for a zero length. It then reads the 28 bytes at the range's start to choose
 * sparse or raw, seeks back to that start and runs the shared engine steps.
 */
#include "workers/download_img.hpp"

#include <array>

#include <fmt/format.h>

#include "workers/cancel.hpp"
#include "workers/events.hpp"

namespace quorvane::workers {

EngineAnswer download_partition_from_image(const std::shared_ptr<bridge::AppHandle>& app,
                                           const bridge::PartitionDownloadInfo& request, const std::string& firmware_path) {
    clear_cancel_request();
    bridge::AppHandle& events = *app;
    log_info(events, fmt::format("Opening firmware file: {}", firmware_path));
    auto opened = InputFile::open(firmware_path);
    if (auto* cause = std::get_if<std::string>(&opened)) return file_error("FileOpen", "Failed to open firmware file: " + *cause);
    InputFile& input = std::get<InputFile>(opened);
    log_info(events, "Firmware file opened successfully");

    // Tested after opening, so a bad path reports FileOpen even when the length is also zero; a
    // zero length resolves with success false rather than rejecting.
    if (request.data_length == 0) {
        log_error(events, fmt::format("Partition {} data length is 0", request.partition.name));
        return bridge::DownloadResult{false, 0, request.partition.name};
    }
    if (auto cause = input.seek(request.data_offset)) return file_error("FileSeek", "Failed to seek file offset: " + *cause);
    std::array<std::uint8_t, 28> header{};
    if (auto cause = input.read_exact(header)) return file_error("FileRead", "Failed to read partition header: " + *cause);
    const bool sparse = is_sparse_input(header);
    // The header read left the position 28 bytes past data_offset; the engine reads from the
    // range's start.
    if (auto cause = input.seek(request.data_offset)) return file_error("FileSeek", "Failed to seek file offset: " + *cause);
    return run_download_engine(app, request, input, sparse);
}

}  // namespace quorvane::workers
