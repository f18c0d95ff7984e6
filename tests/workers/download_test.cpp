// Downloads end to end: the commands and engines against the simulated device,
// checking the device's storage byte for byte and the page's events line for line.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/records/download.hpp"
#include "efex/state.hpp"
#include "sim_bus.hpp"
#include "support.hpp"
#include "workers/add_sum.hpp"
#include "workers/cancel.hpp"
#include "workers/commands.hpp"
#include "workers/download.hpp"
#include "workers/sparse/download.hpp"

namespace quorvane::workers {
namespace {

using testing::Bytes;
using testing::RecordingApp;
using testing::SparseImage;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The partition starts at byte 0x800 * 512 = 1 MiB of the simulated storage; every storage offset
// below is a sector number times 512.
constexpr std::uint64_t kSector = 0x800;         // partition start
// 2048 sectors of 512 bytes give 1048576 bytes, the size that oversized files and sparse images
// are checked against.
constexpr std::uint64_t kSectors = 2048;         // 1 MiB partition
constexpr std::uint64_t kGuard = 64 * 1024;      // checked untouched on both sides
constexpr std::uint8_t kOld = 0xEE;              // what the storage held before

// Each test gets a fresh simulated bus with one device, a recording app and its own temporary
// directory, so storage, logs and request records start from a known state.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cancel request and the selected device live outside the fixture, so a request left
        // by an earlier test would otherwise stop this test at its first check point.
        clear_cancel_request();
        efex::clear_selected_device();
        // The process id keeps parallel test processes apart, and the counter keeps tests within
        // one process apart.
        dir_ = std::filesystem::temp_directory_path() / fmt::format("quorvane-download-{}-{}", ::getpid(), counter_++);
        std::filesystem::create_directories(dir_);
        // Fills bytes from 1 MiB − 64 KiB up to 2 MiB + 64 KiB with kOld, so expect_storage can
        // tell written bytes from untouched ones on both sides of the partition.
        device_.write_storage(kSector * 512 - kGuard, Bytes(kSectors * 512 + 2 * kGuard, kOld));
        // Clearing the records makes requests() start empty for every test, which
        // EarlyAnswersTouchNoDevice and fes_commands depend on.
        device_.clear_records();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // Anything the bus recorded as a violation fails the test, even when every reply matched.
        EXPECT_THAT(bus_.violations(), ::testing::IsEmpty());
    }

    std::string write_file(const std::string& name, const Bytes& bytes) {
        const auto path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // The defaults describe the test partition; EarlyAnswersTouchNoDevice passes another address
    // and length to reach the 32-bit sector check.
    static bridge::Json partition_json(std::uint64_t address = kSector, std::uint64_t length = kSectors) {
        return {{"name", "boot"}, {"classname", "DISK"}, {"address", address}, {"length", length},
                {"user_type", 0},  {"keydata", 0},        {"readonly", false}};
    }

    // Every command runs under the name "download" with the fixture's app, so logs and progress
    // land in app_ whichever command function is called.
    bridge::Reply run(bridge::Reply (*command)(const bridge::Invocation&), bridge::Json args) {
        bridge::Invocation inv{.command = "download", .args = std::move(args), .app = app_};
        return command(inv);
    }
    bridge::Reply from_image(const std::string& path, std::uint64_t offset, std::uint64_t length, bool verify = true,
                             bridge::Json partition = partition_json()) {
        // Image download: the data is a range starting at offset inside a larger firmware file,
        // with no external file path.
        return run(download_partition, {{"partitionInfo",
                                         {{"partition", partition},
                                          {"data_offset", offset},
                                          {"data_length", length},
                                          {"need_verify", verify},
                                          {"external_file_path", nullptr}}},
                                        {"firmwarePath", path}});
    }
    // File download: the whole file is the data, and its length comes from the file itself.
    bridge::Reply from_file(const std::string& path, bool verify = true, bridge::Json partition = partition_json()) {
        return run(download_partition_from_file,
                   {{"partitionInfo", {{"partition", partition}, {"file_path", path}, {"need_verify", verify}}}});
    }

    // The engine alone, on an input file, with test options.
    EngineAnswer raw_engine(const std::string& path, std::uint64_t length, bool verify, const EngineOptions& options) {
        // std::get throws if the open failed, so the file must exist; the request always reads
        // from offset 0 of the file into the test partition.
        auto input = std::get<InputFile>(InputFile::open(path));
        bridge::PartitionDownloadInfo request{{"boot", "DISK", kSector, kSectors, 0, 0, false}, 0, length, verify, {}};
        return download_raw_partition(app_, request, input, options);
    }

    // The partition and its guards as the device holds them, against what it should hold.
    void expect_storage(const Bytes& partition_bytes) {
        // Expected storage: 64 KiB of kOld, then the given bytes, then kOld through the rest of
        // the partition and the upper guard, so a short write must leave the remainder of the
        // partition untouched.
        Bytes expected(kGuard, kOld);
        expected.insert(expected.end(), partition_bytes.begin(), partition_bytes.end());
        expected.resize(kGuard + kSectors * 512 + kGuard, kOld);
        // One read spans the lower guard, the partition and the upper guard.
        ASSERT_EQ(device_.read_storage(kSector * 512 - kGuard, expected.size()), expected);
    }
    // An empty expectation means the partition and both guards still hold only kOld.
    void expect_untouched() { expect_storage({}); }

    // Wraps a result the way text wraps a successful reply, so expected and actual answers compare
    // as plain strings.
    static std::string ok(const bridge::DownloadResult& r) { return "{\"ok\":" + bridge::dump_compact(bridge::OrderedJson(r)) + "}"; }
    static std::string text(const bridge::Reply& reply) { return std::string(reply.ok ? "{\"ok\":" : "{\"err\":") + reply.json + "}"; }

    // FES commands the device received, repeats folded.
    std::vector<std::uint16_t> fes_commands() const {
        std::vector<std::uint16_t> out;
        for (const auto& r : device_.requests()) {
            // Consecutive repeats are folded, so the many transfers of one phase show once and a
            // test checks only the order of distinct commands.
            if (r.kind == sim::Request::Kind::Fes && (out.empty() || out.back() != r.command)) out.push_back(r.command);
        }
        return out;
    }

    sim::SimBus bus_;
    // 64 MiB of simulated storage holds the partition and its guards with room to spare.
    sim::SimDevice& device_ = bus_.add_device({.mode = 2, .storage_bytes = 64ull << 20});
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    std::filesystem::path dir_;
    // Shared by every fixture instance, so each test in the process gets the next number.
    static inline int counter_ = 0;
};

TEST_F(DownloadTest, RawFromAnImageRangeWritesExactlyThatRange) {
    // 3 * 65536 + 1000 = 197608 bytes of data, placed after a 1234-byte prefix and before a
    // 5000-byte tail that must not reach the device.
    const Bytes data = testing::pattern_bytes(3 * 65536 + 1000, 1);
    Bytes image = testing::pattern_bytes(1234, 2);
    image.insert(image.end(), data.begin(), data.end());
    const Bytes tail = testing::pattern_bytes(5000, 3);
    image.insert(image.end(), tail.begin(), tail.end());
    const auto path = write_file("firmware.img", image);

    // The reply reports the data length, not the file size.
    EXPECT_EQ(text(from_image(path, 1234, data.size())), ok({true, data.size(), "boot"}));
    expect_storage(data);
    EXPECT_THAT(app_->logs(), ElementsAre("info: Opening firmware file: " + path, "info: Firmware file opened successfully",
                                          "info: Turning on flash access", "info: Starting partition download: boot",
                                          "info: Partition address: 0x800", "info: Partition size: 2048 sectors",
                                          "info: Data offset: 1234, Data length: 197608 bytes", "info: Verifying boot",
                                          "info: Partition boot verification successful",
                                          "info: Partition boot download completed, 197608 bytes written",
                                          "info: Turning off flash access"));
    const auto progress = app_->progress();
    // 197608 bytes in 65536-byte transfers make three full transfers and one of 1000 bytes, giving
    // four events before the verification event.
    ASSERT_EQ(progress.size(), 5u);  // four transfers, then the verification
    // The stage text shows megabytes to one decimal: 65536 bytes reads as 0.1 and 197608 bytes as
    // 0.2.
    EXPECT_EQ(bridge::dump_compact(progress[0]),
              R"j({"stage":"Downloading boot (0.1MB / 0.2MB)","partition_name":"boot","bytes_written":65536,"total_bytes":197608})j");
    // The last transfer event has reached the full data length.
    EXPECT_EQ(progress[3]["bytes_written"], data.size());
    EXPECT_EQ(bridge::dump_compact(progress[4]),
              R"j({"stage":"Verifying boot","partition_name":"boot","bytes_written":197608,"total_bytes":197608})j");
    EXPECT_THAT(fes_commands(), ElementsAre(0x20A, 0x206, 0x20C, 0x20B));
}

TEST_F(DownloadTest, RawFromAFileLargerThanThePartitionIsCutToIt) {
    // One byte more than the partition's 1048576 bytes.
    const Bytes data = testing::pattern_bytes(kSectors * 512 + 1, 4);
    const auto path = write_file("big.bin", data);
    // The reply reports the partition size, because the extra byte is dropped.
    EXPECT_EQ(text(from_file(path, false)), ok({true, kSectors * 512, "boot"}));
    // The file's last byte is never written, so the upper guard still holds kOld.
    expect_storage(Bytes(data.begin(), data.end() - 1));
    const auto logs = app_->logs();
    ASSERT_GE(logs.size(), 6u);
    // Only the first six lines are pinned; the later lines depend on how the data is transferred.
    EXPECT_THAT(std::vector(logs.begin(), logs.begin() + 6),
                ElementsAre("info: Downloading partition boot from file: " + path,
                            "warn: File size 1048577 exceeds partition size 1048576, will truncate",
                            "info: Partition address: 0x800", "info: Partition size: 2048 sectors",
                            "info: File size: 1048577 bytes", "info: Turning on flash access"));
    EXPECT_THAT(fes_commands(), ElementsAre(0x20A, 0x206, 0x20B)) << "no verification asked for";
}

// A raw download larger than one chunk: each chunk is its own device job, starts at
// its own sector and reports progress on top of the chunks before it.
TEST_F(DownloadTest, RawChunksFollowEachOther) {
    // 700 KiB + 3 bytes in 256 KiB chunks give two full chunks and a last one of 188 KiB + 3
    // bytes.
    const Bytes data = testing::pattern_bytes(700 * 1024 + 3, 5);
    const auto path = write_file("data.bin", data);
    EngineOptions options;
    options.chunk_bytes = 256 * 1024;
    const auto answer = raw_engine(path, data.size(), true, options);
    ASSERT_TRUE(std::holds_alternative<bridge::DownloadResult>(answer));
    EXPECT_TRUE(std::get<bridge::DownloadResult>(answer).success);
    expect_storage(data);
    std::uint64_t previous = 0;
    for (const auto& p : app_->progress()) {
        // The verification event repeats the final count, so it is skipped to keep the strictly
        // rising check.
        if (p["stage"] == "Verifying boot") continue;
        EXPECT_GT(p["bytes_written"].get<std::uint64_t>(), previous) << bridge::dump_compact(p);
        previous = p["bytes_written"];
    }
    // The last transfer event reports the whole length.
    EXPECT_EQ(previous, data.size());
    const auto timelines = bus_.timelines();
    // Each chunk and the verification run as separate jobs on the bus.
    EXPECT_EQ(timelines.size(), 4u) << "three chunk jobs and one verification";
}

// An input that ends inside the range fails the download; the raw engine writes the
// chunks before and nothing of the chunk that cannot be read whole.
TEST_F(DownloadTest, AShortReadFailsTheDownload) {
    const Bytes data = testing::pattern_bytes(600 * 1024, 15);
    const auto raw_path = write_file("short.bin", data);
    EngineOptions options;
    options.chunk_bytes = 256 * 1024;
    // Asking for one byte more than the 600 KiB file holds leaves the third 256 KiB chunk, from
    // 512 KiB on, unable to be read whole.
    const auto answer = raw_engine(raw_path, data.size() + 1, false, options);
    ASSERT_TRUE(std::holds_alternative<bridge::EfexError>(answer));
    EXPECT_EQ(std::get<bridge::EfexError>(answer).message, "Failed to read file data: failed to fill whole buffer");
    // Only the first two chunks, 512 KiB, reach the storage.
    expect_storage(Bytes(data.begin(), data.begin() + 512 * 1024));

    // The sparse path reports the same short input with its own message, under the FileRead error
    // name.
    SparseImage image(4096);
    image.raw(testing::pattern_bytes(4096, 16));
    const auto sparse_path = write_file("short.simg", image.bytes());
    EXPECT_EQ(text(from_image(sparse_path, 0, image.bytes().size() + 1)),
              R"j({"err":{"code":-1,"message":"Failed to read initial data: failed to fill whole buffer","name":"FileRead"}})j");
}

TEST_F(DownloadTest, SparseImageIsExpandedIntoThePartition) {
    SparseImage image(4096);
    // 3 RAW + 20 FILL + 5 DONT_CARE + 8 RAW blocks make 36 blocks in 4 chunks, as the logged
    // header line states.
    image.raw(testing::pattern_bytes(3 * 4096, 6)).fill(0xDEADBEEF, 20).dont_care(5).raw(testing::pattern_bytes(8 * 4096, 7));
    const auto path = write_file("system.simg", image.bytes());
    // Written size is (3 + 20 + 8) * 4096 = 126976; the five don't-care blocks are skipped and not
    // counted.
    EXPECT_EQ(text(from_file(path)), ok({true, (3 + 20 + 8) * 4096, "boot"}));
    // Skipped blocks keep the old bytes, so the expected image fills them with kOld.
    expect_storage(image.expanded(kOld));
    const std::string file_size = std::to_string(image.bytes().size());
    // Sector trace: 12288 RAW bytes are 24 sectors, so FILL starts at 0x818; 81920 bytes are 160
    // sectors, reaching 0x8b8; 20480 don't-care bytes are 40 sectors, reaching 0x8e0. The first
    // RAW run is verified when FILL arrives, and the last one by the final check.
    EXPECT_THAT(app_->logs(),
                ElementsAre("info: Downloading partition boot from file: " + path, "info: Partition address: 0x800",
                            "info: Partition size: 2048 sectors", "info: File size: " + file_size + " bytes",
                            "info: Turning on flash access", "info: Partition boot is in sparse format",
                            "info: Starting sparse partition download: boot",
                            "info: Sparse image: block_size=4096, total_blocks=36, total_chunks=4",
                            "info: Downloading RAW chunk at sector 0x800, size 12288 bytes",
                            "info: Verifying previous RAW chunk at sector 0x800, size 12288 bytes",
                            "info: Verifying chunk at sector 0x800, size 12288 bytes",
                            fmt::format("debug: Checksum: local=0x{0:08x}, device=0x{0:08x}", add_sum(testing::pattern_bytes(3 * 4096, 6))),
                            "info: Verification passed",
                            "info: Downloading FILL chunk at sector 0x818, size 81920 bytes, fill value 0xdeadbeef",
                            "info: Processing FILL chunk: value=0xdeadbeef, length=81920 bytes",
                            "info: don't care chunk at sector 0x8b8, size 20480 bytes, total written 94208 bytes",
                            "info: Downloading RAW chunk at sector 0x8e0, size 32768 bytes",
                            "info: Verifying final chunk for partition boot", "info: Partition boot verification passed",
                            "info: Sparse partition boot download completed, 126976 bytes written",
                            "info: Turning off flash access"));
}

// Progress counts the expanded image, written or skipped, against its expanded size: a
// few small chunks that expand many times over never take the partition past 100 %, and
// the last event reaches the whole size whichever chunk ends the image.
TEST_F(DownloadTest, SparseProgressRisesToTheExpandedSizeAndNoFurther) {
    SparseImage ends_raw(4096);
    // ends_raw expands to 1 + 60 + 30 + 2 = 93 blocks and ends_dont_care to 100 + 1 + 150 = 251
    // blocks, while each file carries only a few blocks of data.
    ends_raw.raw(testing::pattern_bytes(4096, 8)).fill(0x5A5A5A5A, 60).dont_care(30).raw(testing::pattern_bytes(2 * 4096, 9));
    SparseImage ends_dont_care(4096);
    ends_dont_care.fill(0, 100).raw(testing::pattern_bytes(4096, 10)).dont_care(150);
    for (const auto* image : {&ends_raw, &ends_dont_care}) {
        // One app records both runs, so it is cleared on each pass.
        app_->clear();
        const auto path = write_file("expanding.simg", image->bytes());
        ASSERT_LT(image->bytes().size() * 10, image->expanded_size()) << "the file is far smaller than what it writes";
        ASSERT_TRUE(from_file(path).ok);
        const auto progress = app_->progress();
        ASSERT_FALSE(progress.empty());
        std::uint64_t previous = 0;
        for (const auto& p : progress) {
            const auto done = p["bytes_written"].get<std::uint64_t>();
            // total_bytes is the expanded size, don't-care blocks included, not the file size or
            // the bytes written.
            EXPECT_EQ(p["total_bytes"], image->expanded_size()) << bridge::dump_compact(p);
            EXPECT_GE(done, previous) << bridge::dump_compact(p);
            EXPECT_LE(done, image->expanded_size()) << bridge::dump_compact(p);
            previous = done;
        }
        // The last event reaches the expanded size even when the image ends with a don't-care
        // chunk that writes nothing.
        EXPECT_EQ(previous, image->expanded_size());
    }
}

TEST_F(DownloadTest, EarlyAnswersTouchNoDevice) {
    const auto empty = write_file("empty.bin", {});
    const auto tiny = write_file("tiny.bin", Bytes(27, 1));
    const auto small = write_file("small.bin", Bytes(4096, 1));
    const auto missing = (dir_ / "missing.bin").string();
    struct Case {
        std::string what;
        std::function<bridge::Reply()> run;
        std::string answer;
        std::string last_log;
    };
    // Every case must answer before any device request; the last log line shows how far the
    // command got. The 32-bit case gives 0xfffff000 + 0x1001 = 0x100000001 sectors, one past 2^32,
    // although the file itself is only 4096 bytes.
    const Case cases[] = {
        {"zero data length", [&] { return from_image(tiny, 0, 0); }, ok({false, 0, "boot"}),
         "error: Partition boot data length is 0"},
        {"missing image", [&] { return from_image(missing, 0, 0); },
         R"j({"err":{"code":-1,"message":"Failed to open firmware file: No such file or directory (os error 2)","name":"FileOpen"}})j",
         "info: Opening firmware file: " + missing},
        {"empty file", [&] { return from_file(empty); }, ok({false, 0, "boot"}), "error: File " + empty + " is empty"},
        {"file of 27 bytes", [&] { return from_file(tiny); },
         R"j({"err":{"code":-1,"message":"Failed to read file header: failed to fill whole buffer","name":"FileRead"}})j",
         "info: File size: 27 bytes"},
        {"image range past the end", [&] { return from_image(tiny, 10, 100); },
         R"j({"err":{"code":-1,"message":"Failed to read partition header: failed to fill whole buffer","name":"FileRead"}})j",
         "info: Firmware file opened successfully"},
        {"partition beyond 32-bit sectors", [&] { return from_file(small, true, partition_json(0xFFFFF000, 0x1001)); },
         ok({false, 0, "boot"}), "error: Partition boot (sectors 0xfffff000 + 4097) ends beyond the device's 32-bit sector range"},
    };
    for (const auto& c : cases) {
        app_->clear();
        EXPECT_EQ(text(c.run()), c.answer) << c.what;
        ASSERT_FALSE(app_->logs().empty()) << c.what;
        EXPECT_EQ(app_->logs().back(), c.last_log) << c.what;
        // Not even flash access was turned on.
        EXPECT_TRUE(device_.requests().empty()) << c.what;
    }
    expect_untouched();
}

TEST_F(DownloadTest, AFailingFlashSwitchRejectsWithTheDeviceError) {
    const auto path = write_file("data.bin", Bytes(4096, 1));
    // With the device gone, the first device call, turning on flash access, fails, and its error
    // becomes the reply.
    device_.vanish();
    EXPECT_EQ(text(from_file(path)), R"j({"err":{"code":-11,"message":"Device not found","name":"UsbDeviceNotFound"}})j");
    EXPECT_EQ(app_->logs().back(), "error: Failed to turn on flash access: Device not found");
}

// Verification that does not confirm the data fails the download, whatever went wrong.
TEST_F(DownloadTest, RawVerificationFailuresFailTheDownload) {
    const Bytes data = testing::pattern_bytes(70000, 8);
    const auto path = write_file("data.bin", data);
    // The checksum the engine computes from the file, which the mismatch line prints beside the
    // device's value.
    const std::uint32_t local = add_sum(data);
    struct Case {
        std::string what;
        // Receives the device's honest result and returns the outcome the engine should see
        // instead.
        std::function<VerifyOutcome(bridge::VerifyResult honest)> answer;
        std::string line;
    };
    // Only the mismatch case logs both checksums; the timeout case has its own line, and the other
    // failures share a generic one.
    const Case cases[] = {
        {"mismatch", [](bridge::VerifyResult r) { r.media_crc += 1; return r; },
         fmt::format("error: Partition boot checksum mismatch: local=0x{:x}, device=0x{:x}", local, local + 1)},
        {"invalid flag", [](bridge::VerifyResult r) { r.flag = 1; return r; }, "error: Partition boot verification failed"},
        {"device error", [](bridge::VerifyResult) { return bridge::EfexError{-13, "UsbTransfer", "USB transfer failed"}; },
         "error: Partition boot verification failed"},
        {"job failed", [](bridge::VerifyResult) { return JobFailed{"boom"}; }, "error: Partition boot verification failed"},
        {"timeout", [](bridge::VerifyResult) { return DeadlinePassed{}; }, "error: Partition boot verification timeout"},
    };
    for (const auto& c : cases) {
        app_->clear();
        EngineOptions options;
        // Runs the real device verification and hands only a VerifyResult to the case; any other
        // outcome from the device passes through unchanged.
        options.verify = [&](std::uint32_t sector, std::uint64_t size, std::uint64_t deadline) {
            // For 70000 bytes the engine grants a 10-second verification deadline.
            EXPECT_EQ(deadline, 10u);
            return std::visit(
                [&](auto&& v) -> VerifyOutcome {
                    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, bridge::VerifyResult>) return c.answer(v);
                    return v;
                },
                verify_partition_on_device(sector, size, deadline));
        };
        const auto answer = raw_engine(path, data.size(), true, options);
        ASSERT_TRUE(std::holds_alternative<bridge::DownloadResult>(answer)) << c.what;
        // A failed verification gives a failed result carrying the full byte count, not an error,
        // because the data was written.
        EXPECT_EQ(ok(std::get<bridge::DownloadResult>(answer)), ok({false, data.size(), "boot"})) << c.what;
        EXPECT_EQ(app_->logs().back(), c.line) << c.what;
    }
    // The device's own checksum disagreeing, end to end through the command.
    app_->clear();
    // The simulated device now reports a checksum that does not match what it stores.
    device_.set_verify_mismatch(true);
    EXPECT_EQ(text(from_file(path)), ok({false, data.size(), "boot"}));
    EXPECT_THAT(app_->logs(), ::testing::Contains(HasSubstr("error: Partition boot checksum mismatch")));
    // Flash access is still switched off after a failed verification.
    EXPECT_EQ(app_->logs().back(), "info: Turning off flash access");
}

TEST_F(DownloadTest, SparseFinalRunVerificationFailureFailsTheDownload) {
    device_.set_verify_mismatch(true);
    SparseImage image(4096);
    // One FILL block and one RAW block make 8192 bytes; the RAW run ends the image, so the final
    // verification checks it.
    image.fill(1, 1).raw(testing::pattern_bytes(4096, 9));
    const auto path = write_file("final.simg", image.bytes());
    EXPECT_EQ(text(from_file(path)), ok({false, 8192, "boot"}));
    EXPECT_THAT(app_->logs(), ::testing::Contains(HasSubstr("error: Partition boot checksum mismatch: local=0x")));
    // A failed verification leaves the written data in place.
    expect_storage(image.expanded(kOld));
}

TEST_F(DownloadTest, DeviceTroubleDuringAChunkFailsTheDownload) {
    const Bytes data = testing::pattern_bytes(300000, 10);
    const auto path = write_file("data.bin", data);
    {
        // The device leaves the bus after a few transfers.
        device_.add_fault({.kind = sim::FaultKind::Vanish, .direction = sim::Direction::Out, .after_transfers = 8, .times = 0});
        const auto answer = raw_engine(path, data.size(), true, {});
        // A device that vanishes mid-chunk leaves no bytes counted as written.
        EXPECT_EQ(ok(std::get<bridge::DownloadResult>(answer)), ok({false, 0, "boot"}));
        EXPECT_EQ(app_->logs().back(), "error: Partition boot download failed: USB transfer failed");
    }
}

TEST_F(DownloadTest, AStalledChunkTimesOutAndLetsTheJobGo) {
    const Bytes data = testing::pattern_bytes(300000, 11);
    const auto path = write_file("data.bin", data);
    // The closed gate holds the device's transfers, so the chunk cannot finish.
    device_.close_gate();
    EngineOptions options;
    // A zero deadline times the chunk out at its first check.
    options.chunk_deadline_secs = 0;
    const auto answer = raw_engine(path, data.size(), true, options);
    EXPECT_EQ(ok(std::get<bridge::DownloadResult>(answer)), ok({false, 0, "boot"}));
    EXPECT_EQ(app_->logs().back(), "error: Download timeout");
    // The abandoned job ends once the device moves again and frees the device.
    device_.open_gate();
    app_->clear();
    // The second download succeeds only if the abandoned job has released the device.
    EXPECT_EQ(text(from_file(path)), ok({true, data.size(), "boot"}));
    expect_storage(data);
}

TEST_F(DownloadTest, CancelStopsAtTheNextCheckPoint) {
    const Bytes data = testing::pattern_bytes(200000, 12);
    const auto path = write_file("data.bin", data);
    const std::string cancelled = R"j({"err":{"code":-1000,"message":"Download operation cancelled by user","name":"Cancelled"}})j";

    // Asked before the command: the command drops it.
    request_cancel();
    // The command clears a request made before it starts, so this download completes normally.
    EXPECT_EQ(text(from_file(path, false)), ok({true, data.size(), "boot"}));

    // Asked before the engine's first chunk: nothing is written.
    device_.write_storage(kSector * 512, Bytes(kSectors * 512, kOld));
    request_cancel();
    EXPECT_EQ(text(bridge::Reply::error_value(bridge::efex_error_to_json(
                  std::get<bridge::EfexError>(raw_engine(path, data.size(), true, {}))))),
              cancelled);
    expect_untouched();

    // Asked during the last chunk: the data is written, the verification is not run.
    device_.close_gate();
    std::thread canceller([&] {
        // Waiting until the device holds a transfer makes the cancel land mid-chunk; opening the
        // gate then lets that chunk finish.
        ASSERT_TRUE(device_.wait_until_held(std::chrono::seconds(10)));
        request_cancel();
        device_.open_gate();
    });
    const auto answer = raw_engine(path, data.size(), true, {});
    canceller.join();
    ASSERT_TRUE(std::holds_alternative<bridge::EfexError>(answer));
    // -1000 is the code of the cancelled error spelled out in cancelled.
    EXPECT_EQ(std::get<bridge::EfexError>(answer).code, -1000);
    // The held chunk finished, so the data is whole; the cancel takes effect at the next check
    // point, before verification.
    expect_storage(data);
    // The engine took the request, so none is left pending.
    EXPECT_FALSE(take_cancel_request());

    // Asked after the last chunk: the download has already answered.
    EXPECT_EQ(text(from_file(path, true)), ok({true, data.size(), "boot"}));
    request_cancel();
    // Nothing consumed this request, so it is still pending; taking it clears it.
    EXPECT_TRUE(take_cancel_request());
}

TEST_F(DownloadTest, MalformedSparseImagesWriteNothingTheyShouldNot) {
    struct Case {
        std::string what;
        Bytes image;
        std::string error;
        Bytes storage;  // what the partition holds afterwards
    };
    SparseImage good(4096);
    // Four RAW blocks, then a two-block FILL; cutting two bytes ends the image inside the FILL
    // value, after the RAW chunk was written.
    good.raw(testing::pattern_bytes(4 * 4096, 13)).fill(7, 2);
    Bytes truncated = good.bytes();
    truncated.resize(truncated.size() - 2);
    SparseImage big(4096);
    // 257 blocks of 4096 bytes are 1052672 bytes, one block more than the partition, and are
    // refused before any write.
    big.dont_care(kSectors / 8 + 1);
    SparseImage liar(4096);
    // bytes(1) makes the header claim a single block, so the RAW block is written before the
    // 256-block FILL overruns it.
    liar.raw(testing::pattern_bytes(4096, 14)).fill(3, kSectors / 8);
    // 1000-byte blocks are not a whole number of 512-byte sectors.
    Bytes odd_block = SparseImage(1000).fill(1, 1).bytes();
    const Case cases[] = {
        {"cut inside a FILL value", truncated, "Sparse image ends inside a chunk",
         testing::pattern_bytes(4 * 4096, 13)},
        {"larger than the partition", big.bytes(), "Sparse image size 1052672 exceeds partition size 1048576", {}},
        {"chunks beyond its header", liar.bytes(1), "Sparse chunk of 256 blocks at block 1 overruns the image's 1 blocks",
         testing::pattern_bytes(4096, 14)},
        {"block size not a sector multiple", odd_block, "Invalid sparse block size: 1000", {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an all-kOld partition, because an earlier case may have written to
        // it.
        device_.write_storage(kSector * 512, Bytes(kSectors * 512, kOld));
        app_->clear();
        const auto path = write_file("bad.simg", c.image);
        EXPECT_EQ(text(from_file(path)),
                  fmt::format(R"j({{"err":{{"code":-1,"message":"{}","name":"SparseParse"}}}})j", c.error))
            << c.what;
        expect_storage(c.storage);
    }
}

// The table pins both deadlines for given sizes and chunk counts, including exactly 256 MiB
// (268435456 bytes) in one chunk and one byte more split into two chunks; the verification
// deadline stays at 120 from 256 MiB up.
TEST(DownloadDeadlines, FollowTheBudgetRules) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t chunks;
        std::uint64_t chunk_deadline;
        std::uint64_t verify_deadline;
    };
    const Case cases[] = {
        {1 << 20, 1, 90, 10},
        {3 << 20, 1, 90, 12},
        {268435456, 1, 2651, 120},
        {268435457, 2, 1340, 120},
        {1ull << 30, 4, 2651, 120},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw_chunk_deadline_secs(c.bytes, c.chunks), c.chunk_deadline) << c.bytes;
        EXPECT_EQ(verification_deadline_secs(c.bytes), c.verify_deadline) << c.bytes;
    }
}

}  // namespace
}  // namespace quorvane::workers
