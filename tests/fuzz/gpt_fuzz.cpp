// libFuzzer target: the GPT reader, with its sector-size detection, on arbitrary
// bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "diskpart/gpt/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvane::diskpart::MemorySource source(std::span(data, size));
    (void)quorvane::diskpart::gpt::read_gpt_result(source);
    return 0;
}
