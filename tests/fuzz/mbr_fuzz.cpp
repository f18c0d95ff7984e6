// libFuzzer target: the MBR reader on arbitrary bytes, at several sector sizes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "diskpart/mbr/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvane::diskpart::MemorySource source(std::span(data, size));
    for (std::uint64_t sector_size : {512ULL, 4096ULL, size > 0 ? 1ULL + data[0] : 1ULL}) {
        (void)quorvane::diskpart::mbr::read_mbr_result(source, sector_size);
    }
    return 0;
}
