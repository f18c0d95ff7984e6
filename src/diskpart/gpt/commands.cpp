/*
 * Answers the two GPT commands, one reading a file path and one reading bytes from the request.
 * Both go through read_gpt_result. Every failure comes back as a result with success false, never
 * as a rejection.
 */
#include "diskpart/gpt/commands.hpp"

#include <fmt/format.h>

#include "diskpart/gpt/reader.hpp"
#include "diskpart/source.hpp"

namespace quorvane::diskpart::gpt {
namespace {

bridge::GptParseResult failure(std::string message) { return {false, std::move(message), std::nullopt}; }

}  // namespace

bridge::Reply parse_gpt_from_file(const bridge::Invocation& inv) {
    const auto path = bridge::arg_text(inv, "filePath");
    // Decoded for its argument check only: the sector size is always detected.
    (void)bridge::arg_opt_u64(inv, "sectorSize");
    // This yields either an error message or a FileSource, and both branches below are answered as
    // values.
    auto source = open_disk_image(path);
    if (auto* message = std::get_if<std::string>(&source)) return bridge::Reply::value(failure(*message));
    return bridge::Reply::value(read_gpt_result(std::get<FileSource>(source)));
}

bridge::Reply parse_gpt_from_data(const bridge::Invocation& inv) {
    const auto data = bridge::arg_bytes(inv, "data");
    (void)bridge::arg_opt_u64(inv, "sectorSize");
    // 1024 bytes is two 512-byte sectors, the least that can hold sector 0 and a primary header at
    // sector 1.
    if (data.size() < 1024) return bridge::Reply::value(failure("Data too small to contain GPT"));
    return bridge::Reply::value(read_gpt_result(MemorySource(data)));
}

}  // namespace quorvane::diskpart::gpt
