// What the library and the simulated device cost per byte moved, with the link itself
// free: FES down and up of 16 MiB and a FEL read of 1 MiB, over both transports.
#include <benchmark/benchmark.h>

#include <vector>

#include "flashwire/flashwire.hpp"
#include "sim_bus.hpp"

namespace {

using flashwire::DeviceConnection;

// Opens the simulated device in the header's calling order: transport setting, open, claim,
// version query. The setting has to come first because a connection takes its transport when it
// opens.
struct Board {
    explicit Board(std::uint32_t transport, std::uint16_t mode) : device(bus.add_device({.mode = mode, .storage_bytes = 1ull << 30})) {
        set_usb_backend(transport);
        connection.open_first();
        connection.claim();
        connection.query_version();
    }
    // Declared before device and connection, so the bus exists when device is bound from it.
    quorvane::sim::SimBus bus;
    quorvane::sim::SimDevice& device;
    DeviceConnection connection;
};

void FesDown(benchmark::State& state) {
    // Mode 2 is the mode every fes_* call requires.
    Board board(static_cast<std::uint32_t>(state.range(0)), 2);
    std::vector<std::uint8_t> data(16 << 20, 0x5A);
    for (auto _ : state) {
        // Tag 8 has nonzero low bits, so the address advances in bytes, and 16 MiB goes out as 256
        // pieces of 64 KiB.
        if (!board.connection.fes_down(data.data(), data.size(), 0, 8).ok()) state.SkipWithError("fes_down failed");
        // Clearing the device's records after each round keeps its bookkeeping from building up
        // across iterations.
        board.device.clear_records();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void FesUp(benchmark::State& state) {
    Board board(static_cast<std::uint32_t>(state.range(0)), 2);
    std::vector<std::uint8_t> data(16 << 20);
    for (auto _ : state) {
        if (!board.connection.fes_up(data.data(), data.size(), 0, 8).ok()) state.SkipWithError("fes_up failed");
        board.device.clear_records();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void FelRead(benchmark::State& state) {
    // Mode 1 is FEL; fel_read rejects any other mode.
    Board board(static_cast<std::uint32_t>(state.range(0)), 1);
    std::vector<std::uint8_t> data(1 << 20);
    for (auto _ : state) {
        // 1 MiB arrives as 16 reads of at most 64 KiB.
        if (!board.connection.fel_read(0x40000000, data.data(), data.size()).ok()) state.SkipWithError("fel_read failed");
        board.device.clear_records();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// 1: libusb transport, 2: driver transport.
BENCHMARK(FesDown)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(FesUp)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(FelRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
