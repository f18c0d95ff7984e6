// Partition downloads against the simulated device: host time per GiB with a device
// that answers at once, total time against the modelled wire time of a USB 2.0 link
// (40 MB/s), the add-sum next to memcpy on the same buffer, and the peak memory of a
// 4 GiB raw download (measured in a child process of its own, so that nothing else
// this program allocated counts).
//
// With the modelled link: time_over_wire is the run's time over the written bytes at
// 40 MB/s; time_over_link is its time over the link time the device charged (every
// transfer in whole 512-byte packets, framing and each connection's version query
// included). The device alone shows what the model itself costs; a download's
// time_over_wire less the device's is the engine's share.
//
//   download_bench [benchmark options]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "sim_bus.hpp"
#include "support.hpp"
#include "efex/device.hpp"
#include "workers/add_sum.hpp"
#include "workers/download.hpp"
#include "workers/sparse/download.hpp"

namespace {

using namespace quorvane;
using workers::testing::Bytes;
using workers::testing::SparseImage;

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kWireRate = 40'000'000;  // bytes per second
constexpr std::uint64_t kPartitionSector = 0x8000;

struct Device {
    // The region every benchmark writes is stored once up front, so that no
    // benchmark pays for the device's first touch of its memory.
    explicit Device(bool warm) : device(bus.add_device({.mode = 2, .storage_bytes = 8 * kGiB})) {
        const Bytes data = workers::testing::pattern_bytes(kMiB, 4);
        for (std::uint64_t at = 0; warm && at < 256 * kMiB; at += kMiB) device.write_storage(kPartitionSector * 512 + at, data);
    }
    sim::SimBus bus;
    sim::SimDevice& device;
};

// The first call decides whether the device's storage is warmed up.
Device& device(bool warm = true) {
    static Device d(warm);
    return d;
}

// The simulated device keeps a copy of every byte on the wire. The page's events
// come after every 64 KiB transfer, on the writing thread, between two transfers:
// forgetting the device's records there keeps its bookkeeping out of the host's
// time and memory.
class ForgettingApp : public bridge::AppHandle {
public:
    void emit(std::string_view, const bridge::OrderedJson& payload) override {
        benchmark::DoNotOptimize(payload);
        if (++events_ % 16 == 0) device().device.clear_records();
    }

private:
    std::uint64_t events_ = 0;
};

std::filesystem::path scratch_dir() {
    static const auto dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("quorvane-download-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string write_file(const std::string& name, const Bytes& bytes) {
    const auto path = (scratch_dir() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Data that is not the same in any 64 KiB block, so the device stores every byte.
std::string raw_file(std::uint64_t size) {
    const auto name = "raw-" + std::to_string(size) + ".bin";
    const auto path = scratch_dir() / name;
    if (std::filesystem::exists(path)) return path.string();
    std::ofstream out(path, std::ios::binary);
    const Bytes piece = workers::testing::pattern_bytes(kMiB + 4, 1);
    for (std::uint64_t done = 0; done < size; done += kMiB) {
        out.write(reinterpret_cast<const char*>(piece.data() + (done / kMiB) % 4), std::streamsize(std::min(kMiB, size - done)));
    }
    return path.string();
}

bridge::PartitionDownloadInfo request(std::uint64_t length, std::uint64_t partition_bytes) {
    return {{"bench", "DISK", kPartitionSector, partition_bytes / 512, 0, 0, false}, 0, length, true, {}};
}

// Runs `once` (answering success) per iteration, timing it, and reports the time
// per GiB of `written` bytes and, with a modelled link, the time over the wire time.
//
// The machine may be shared, so the processor time of the whole process (every
// thread: reader, device job, simulated device) is reported too: cpu_s_per_GiB of
// a download minus that of the device alone is the host's own work.
double process_cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class Once>
void measure(benchmark::State& state, std::uint64_t written, std::uint64_t rate, Once once) {
    auto& d = device();
    d.device.set_throughput(rate);
    const auto link_start = d.device.link_time();
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        const bool ok = once();
        cpu += process_cpu_seconds() - cpu_start;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
    }
    const double link_seconds = std::chrono::duration<double>(d.device.link_time() - link_start).count();
    d.device.set_throughput(0);
    state.SetBytesProcessed(std::int64_t(state.iterations() * written));
    const double per_run = seconds / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["s_per_GiB"] = per_run * double(kGiB) / double(written);
    state.counters["cpu_s_per_GiB"] =
        cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) * double(kGiB) / double(written);
    if (rate > 0) {
        state.counters["time_over_wire"] = per_run / (double(written) / double(rate));
        if (link_seconds > 0) state.counters["time_over_link"] = seconds / link_seconds;
    }
}

template <class Engine>
void run_downloads(benchmark::State& state, const std::string& path, std::uint64_t length, std::uint64_t written,
                   std::uint64_t rate, Engine engine) {
    auto app = std::make_shared<ForgettingApp>();
    measure(state, written, rate, [&] {
        auto input = std::get<workers::InputFile>(workers::InputFile::open(path));
        auto answer = engine(app, request(length, 4 * kGiB), input);
        const auto* result = std::get_if<bridge::DownloadResult>(&answer);
        return result && result->success;
    });
}

void BM_RawDownload(benchmark::State& state) {
    const std::uint64_t size = std::uint64_t(state.range(0)) * kMiB;
    run_downloads(state, raw_file(size), size, size, std::uint64_t(state.range(1)),
                  [](auto& app, const auto& req, auto& input) { return workers::download_raw_partition(app, req, input); });
}

// The device's own share: the same bytes from memory in one connection, through the
// library's chunked write, with no engine around it.
void BM_DeviceAlone(benchmark::State& state) {
    const std::uint64_t size = std::uint64_t(state.range(0)) * kMiB;
    const Bytes piece = workers::testing::pattern_bytes(kMiB, 3);
    measure(state, size, std::uint64_t(state.range(1)), [&] {
        auto done = efex::run_device_job([&](flashwire::DeviceConnection& connection) -> efex::Outcome<efex::Done> {
            for (std::uint64_t sent = 0; sent < size; sent += kMiB) {
                auto r = connection.fes_down(piece.data(), kMiB, std::uint32_t(kPartitionSector + sent / 512), 8);
                if (!r) return efex::to_efex_error(r.error());
                device().device.clear_records();
            }
            return efex::Done{};
        });
        return done.ok();
    });
}

// The device's own share of a verification: its checksum over 256 MiB.
void BM_DeviceVerifyAlone(benchmark::State& state) {
    const std::uint64_t size = 256 * kMiB;
    measure(state, size, 0, [&] {
        auto v = efex::run_device_job([&](flashwire::DeviceConnection& connection) {
            return connection.fes_verify_value(std::uint32_t(kPartitionSector), size);
        });
        return v.ok();
    });
}

enum SparseKind { RawHeavy, FillHeavy, Mixed };

// 256 MiB (zero latency) or 64 MiB (modelled link) of expanded data.
std::pair<std::string, std::uint64_t> sparse_file(SparseKind kind, std::uint64_t expanded) {
    SparseImage image(4096);
    std::uint64_t written = 0;
    for (std::uint64_t done = 0, i = 0; done < expanded; ++i) {
        if (kind == RawHeavy || (kind == Mixed && i % 3 == 0)) {
            image.raw(workers::testing::pattern_bytes(kMiB, std::uint32_t(i)));
            done += kMiB;
            written += kMiB;
        } else if (kind == FillHeavy || i % 3 == 1) {
            const std::uint64_t n = kind == FillHeavy ? 16 * kMiB : 4 * kMiB;
            image.fill(std::uint32_t(i) * 0x01010101u, std::uint32_t(n / 4096));
            done += n;
            written += n;
        } else {
            image.dont_care(std::uint32_t(kMiB / 4096));
            done += kMiB;
        }
    }
    const Bytes bytes = image.bytes();
    return {write_file("sparse-" + std::to_string(kind) + "-" + std::to_string(expanded) + ".simg", bytes), written};
}

void BM_SparseDownload(benchmark::State& state) {
    const auto kind = SparseKind(state.range(0));
    const std::uint64_t rate = std::uint64_t(state.range(1));
    auto [path, written] = sparse_file(kind, rate > 0 ? 64 * kMiB : 256 * kMiB);
    const std::uint64_t length = std::filesystem::file_size(path);
    state.SetLabel(kind == RawHeavy ? "RAW-heavy" : kind == FillHeavy ? "FILL-heavy" : "mixed");
    run_downloads(state, path, length, written, rate, [](auto& app, const auto& req, auto& input) {
        return workers::sparse::download_sparse_partition(app, req, input);
    });
}

// The same buffer for both, larger than the caches, as a verification meets it.
void BM_AddSum(benchmark::State& state) {
    const Bytes data = workers::testing::pattern_bytes(std::size_t(state.range(0)), 2);
    for (auto _ : state) benchmark::DoNotOptimize(workers::add_sum(data));
    state.SetBytesProcessed(std::int64_t(state.iterations() * data.size()));
}

void BM_Memcpy(benchmark::State& state) {
    const Bytes data = workers::testing::pattern_bytes(std::size_t(state.range(0)), 2);
    Bytes copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * data.size()));
}

// The child: one 4 GiB raw download with verification, then its peak resident size.
int peak_memory_child() {
    const auto path = (scratch_dir() / "zeros-4g.bin").string();
    {
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, 4 * kGiB);  // a hole: reading it costs no disk
    }
    device(false);
    auto app = std::make_shared<ForgettingApp>();
    auto input = std::get<workers::InputFile>(workers::InputFile::open(path));
    auto answer = workers::download_raw_partition(app, request(4 * kGiB, 4 * kGiB), input);
    std::filesystem::remove_all(scratch_dir());
    const auto* result = std::get_if<bridge::DownloadResult>(&answer);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %ld\n", result && result->success ? 1 : 0, usage.ru_maxrss);
    return 0;
}

void BM_PeakMemory4GiBRaw(benchmark::State& state) {
    for (auto _ : state) {
        const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " --peak-memory-child";
        FILE* child = ::popen(command.c_str(), "r");
        int ok = 0;
        long kib = 0;
        if (!child || std::fscanf(child, "%d %ld", &ok, &kib) != 2 || ::pclose(child) != 0 || !ok) {
            state.SkipWithError("the 4 GiB download failed");
            return;
        }
        state.counters["peak_MiB"] = double(kib) / 1024.0;
    }
}

BENCHMARK(BM_AddSum)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_Memcpy)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_DeviceAlone)->Args({256, 0})->Args({64, kWireRate})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceVerifyAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDownload)->Args({256, 0})->Args({64, kWireRate})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SparseDownload)
    ->Args({RawHeavy, 0})
    ->Args({FillHeavy, 0})
    ->Args({Mixed, 0})
    ->Args({RawHeavy, kWireRate})
    ->Args({Mixed, kWireRate})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PeakMemory4GiBRaw)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--peak-memory-child") == 0) return peak_memory_child();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch_dir());
    return 0;
}
