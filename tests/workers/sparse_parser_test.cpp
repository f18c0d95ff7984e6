/*
 * Drives SparseParser directly, without a device, against an in-memory BlockTarget that stores
 * sectors, records every write and verification, and answers each verification with the sum of the
 * bytes it holds, optionally altered. feed reads the file header from a copy of the image's first
 * bytes and builds a parser that starts at sector 0x100. It then passes the whole image, header
 * included, in pieces whose sizes a callback chooses, stops at the first error, and finally asks
 * check_complete for the end-of-image checks. Tests compare the target's storage, its recorded
 * writes and verifications, the logged lines and the parser's final run state against the image.
 */
#include "workers/sparse/parser.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "workers/add_sum.hpp"
#include "workers/cancel.hpp"

namespace quorvane::workers::sparse {
namespace {

using bridge::EfexError;
using testing::Bytes;
using testing::RecordingApp;
using testing::SparseImage;
using ::testing::ElementsAre;

// One write_block call: its first sector and its byte count.
struct Write {
    std::uint32_t sector;
    std::size_t size;
};

// Storage by sector, and a device checksum that tells the truth unless told otherwise.
class MemoryTarget : public BlockTarget {
public:
    // Only written sectors appear; a newly written sector starts as a zero-filled array before the
    // copy.
    std::map<std::uint32_t, std::array<std::uint8_t, 512>> sectors;
    std::vector<Write> writes;
    // Each verification's start sector and byte size, in call order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> verifies;
    // The default passes the honest result through; tests replace it to report mismatches, bad
    // flags or failed outcomes.
    std::function<VerifyOutcome(bridge::VerifyResult honest)> verify_answer = [](bridge::VerifyResult r) { return r; };
    // Called with the index the write is about to get, before it is recorded, so a test can act at
    // a chosen write.
    std::function<void(std::size_t write_index)> on_write = [](std::size_t) {};

    std::variant<std::uint64_t, EfexError> write_block(std::span<const std::uint8_t> data, std::uint32_t sector,
                                                       const ProgressContext&) override {
        on_write(writes.size());
        writes.push_back({sector, data.size()});
        // Copies one sector at a time; a final partial sector copies only the bytes that remain.
        for (std::size_t i = 0; i < data.size(); i += 512) {
            std::copy_n(data.begin() + i, std::min<std::size_t>(512, data.size() - i), sectors[sector + std::uint32_t(i / 512)].begin());
        }
        return std::uint64_t(data.size());
    }

    VerifyOutcome verify(std::uint32_t sector, std::uint64_t size, std::uint64_t) override {
        verifies.emplace_back(sector, size);
        // Reports the checksum of the bytes the target holds now, with the valid flag set.
        return verify_answer({bridge::kVerifyFlagValid, 0, static_cast<std::int32_t>(sum(sector, size))});
    }

    std::uint32_t sum(std::uint32_t sector, std::uint64_t size) const { return add_sum(read(sector, size)); }

    // Unwritten bytes read 0xEE.
    Bytes read(std::uint32_t sector, std::size_t size) const {
        Bytes out(size, 0xEE);
        for (std::size_t i = 0; i < size; i += 512) {
            auto it = sectors.find(sector + std::uint32_t(i / 512));
            if (it != sectors.end()) std::copy_n(it->second.begin(), std::min<std::size_t>(512, size - i), out.begin() + i);
        }
        return out;
    }
};

// Keeps the app and target alongside the parser that is given their addresses, so they live as
// long as it does.
struct ParseRun {
    RecordingApp app;
    MemoryTarget target;
    std::optional<EfexError> error;
    std::unique_ptr<SparseParser> parser;
};

constexpr std::uint32_t kStart = 0x100;

// Feeds `image` in blocks whose sizes the splitter chooses, stopping at the first error.
void feed(ParseRun& run, const Bytes& image, bool need_verify, const std::function<std::size_t(std::size_t pos)>& next_size) {
    // Copies up to kFileHeaderSize bytes and zero-pads the rest, so an image cut inside its header
    // still yields a header, and the cut is left for the parser to find.
    Bytes head(image.begin(), image.begin() + std::ptrdiff_t(std::min(image.size(), kFileHeaderSize)));
    head.resize(kFileHeaderSize);
    const SparseHeader header = read_sparse_header(std::span(head).first<kFileHeaderSize>());
    // The parser writes from kStart under the partition name "system" and reaches the app and
    // target through their addresses.
    run.parser = std::make_unique<SparseParser>(
        ParserSetup{header, kStart, need_verify, &run.app, "system", &run.target});
    std::size_t pos = 0;
    while (pos < image.size() && !run.error) {
        // The piece is clamped to what remains, so a splitter may return any size.
        std::size_t n = std::min(next_size(pos), image.size() - pos);
        run.error = run.parser->feed({image.data() + pos, n});
        pos += n;
    }
    // Endings such as an image stopping inside a chunk or short of its header's totals are
    // reported only here, after the last piece.
    if (!run.error) run.error = run.parser->check_complete();
}

void feed_whole(ParseRun& run, const Bytes& image, bool need_verify = true) {
    // The whole image arrives as a single piece.
    feed(run, image, need_verify, [&](std::size_t) { return image.size(); });
}

SparseImage mixed_image() {
    SparseImage image(512);
    image.raw(testing::pattern_bytes(512 * 37, 1))  // larger than the hold-back threshold
        .raw(testing::pattern_bytes(512 * 3, 2))      // same run, smaller than the end reserve
        .fill(0xA1B2C3D4, 5)
        .dont_care(4)
        .raw(testing::pattern_bytes(512 * 9, 3))
        .fill(0x01020304, 0)
        .raw(testing::pattern_bytes(512, 4));
    return image;
}

TEST(SparseParser, ExpandsRawFillAndDontCareAndLogsEachChunk) {
    SparseImage image(512);
    // Block size 512 makes each block one sector: RAW at 0x100 for 2 sectors, FILL at 0x102 for 2,
    // DONT_CARE at 0x104 for 3, then RAW at 0x107.
    image.raw(testing::pattern_bytes(1024, 1)).fill(0xA1B2C3D4, 2).dont_care(3).raw(testing::pattern_bytes(512, 2));
    ParseRun run;
    feed_whole(run, image.bytes());
    ASSERT_FALSE(run.error) << run.error->message;

    EXPECT_EQ(run.target.read(kStart, image.expanded_size()), image.expanded(0xEE));
    EXPECT_THAT(run.app.logs(),
                ElementsAre("info: Downloading RAW chunk at sector 0x100, size 1024 bytes",
                            "info: Verifying previous RAW chunk at sector 0x100, size 1024 bytes",
                            "info: Verifying chunk at sector 0x100, size 1024 bytes",
                            "debug: Checksum: local=0x" + fmt::format("{:08x}", add_sum(testing::pattern_bytes(1024, 1))) +
                                ", device=0x" + fmt::format("{:08x}", add_sum(testing::pattern_bytes(1024, 1))),
                            "info: Verification passed",
                            "info: Downloading FILL chunk at sector 0x102, size 1024 bytes, fill value 0xa1b2c3d4",
                            "info: Processing FILL chunk: value=0xa1b2c3d4, length=1024 bytes",
                            "info: don't care chunk at sector 0x104, size 1536 bytes, total written 2048 bytes",
                            "info: Downloading RAW chunk at sector 0x107, size 512 bytes"));
    // The last run is left for the engine to verify.
    EXPECT_EQ(run.parser->last_chunk_type(), ChunkKind::Raw);
    EXPECT_EQ(run.parser->run_start_sector(), 0x107u);
    EXPECT_EQ(run.parser->pending_run_bytes(), 512u);
    EXPECT_EQ(run.parser->running_sum(), add_sum(testing::pattern_bytes(512, 2)));
    // 1024 RAW + 1024 FILL + 512 RAW = 2560; the 1536 don't-care bytes are not counted.
    EXPECT_EQ(run.parser->bytes_written(), 2048u + 512u);
}

// Headers, fill values and RAW data cut at any place are completed from the bytes
// held back, so the device ends up with the same bytes and the page with the same
// lines however the image is read.
TEST(SparseParser, EveryBlockSplitGivesTheSameStorageAndLogs) {
    const SparseImage image = mixed_image();
    const Bytes bytes = image.bytes();
    ParseRun whole;
    feed_whole(whole, bytes);
    ASSERT_FALSE(whole.error) << whole.error->message;
    const Bytes expected = whole.target.read(kStart, image.expanded_size());
    const auto expected_logs = whole.app.logs();

    // Every split must reproduce the single-piece storage and log lines exactly.
    auto check = [&](ParseRun& run, const std::string& how) {
        ASSERT_FALSE(run.error) << how << ": " << run.error->message;
        ASSERT_EQ(run.target.read(kStart, image.expanded_size()), expected) << how;
        ASSERT_EQ(run.app.logs(), expected_logs) << how;
        for (const Write& w : run.target.writes) {
            // Sector multiples, and no RAW piece under 4 KiB unless its chunk is.
            ASSERT_EQ(w.size % 512, 0u) << how;
            // The small sizes allowed are those of the image's short pieces: the 3-sector RAW
            // chunk, the 1-sector RAW chunk and the 5-block FILL.
            ASSERT_TRUE(w.size >= 4096 || w.size == 512 * 3 || w.size == 512 || w.size == 512 * 5) << how << ": " << w.size;
        }
    };
    // Piece sizes sit just below, at and just above several boundaries, from single bytes up to
    // past 16 KiB.
    for (std::size_t block : {1u, 2u, 3u, 11u, 12u, 13u, 27u, 28u, 29u, 511u, 512u, 513u, 4095u, 8191u, 8192u, 8193u, 20000u}) {
        ParseRun run;
        feed(run, bytes, true, [&](std::size_t) { return block; });
        check(run, "blocks of " + std::to_string(block));
    }
    // Blocks of one byte split the image everywhere; two-piece splits add the
    // cases where a long stretch follows the cut.
    for (std::size_t split = 1; split < bytes.size(); split += 37) {
        ParseRun run;
        feed(run, bytes, true, [&](std::size_t pos) { return pos == 0 ? split : bytes.size(); });
        check(run, "split at " + std::to_string(split));
    }
}

TEST(SparseParser, ConsecutiveRawChunksAreOneRunVerifiedWhenAnotherChunkArrives) {
    SparseImage image(512);
    // Two RAW blocks then one RAW block join into one 1536-byte run from kStart, checked once when
    // the don't-care chunk arrives; the final RAW chunk is left unverified for the caller.
    image.raw(testing::pattern_bytes(1024, 1)).raw(testing::pattern_bytes(512, 2)).dont_care(2).raw(
        testing::pattern_bytes(512, 3));
    ParseRun run;
    feed_whole(run, image.bytes());
    ASSERT_FALSE(run.error);
    EXPECT_THAT(run.target.verifies, ElementsAre(std::pair<std::uint32_t, std::uint64_t>{kStart, 1536}));

    ParseRun unverified;
    feed_whole(unverified, image.bytes(), false);
    ASSERT_FALSE(unverified.error);
    // Without need_verify the parser never asks the target to verify.
    EXPECT_TRUE(unverified.target.verifies.empty());
}

TEST(SparseParser, AFailedRunVerificationEndsTheParse) {
    struct Case {
        std::string what;
        std::function<VerifyOutcome(bridge::VerifyResult)> answer;
        EfexError error;
    };
    const Case cases[] = {
        {"mismatch",
         [](bridge::VerifyResult r) {
             // Flips the low bit of the device checksum, so the run no longer matches.
             r.media_crc ^= 1;
             return r;
         },
         {}},
        {"invalid flag",
         [](bridge::VerifyResult r) {
             r.flag = 0;
             return r;
         },
         {-1, "Verify", "Verification timeout: device did not return valid CRC"}},
        {"deadline", [](bridge::VerifyResult) { return DeadlinePassed{}; }, {-1, "Verify", "Verification timeout"}},
        {"job failed", [](bridge::VerifyResult) { return JobFailed{"boom"}; }, {-1, "Verify", "Verify task error: boom"}},
        {"device error", [](bridge::VerifyResult) { return EfexError{-13, "UsbTransfer", "USB transfer failed"}; },
         {-13, "UsbTransfer", "USB transfer failed"}},
    };
    SparseImage image(512);
    const Bytes data = testing::pattern_bytes(1024, 1);
    // The FILL chunk ends the RAW run and so triggers its verification.
    image.raw(data).fill(7, 1);
    const std::uint32_t sum = add_sum(data);
    for (const auto& c : cases) {
        ParseRun run;
        run.target.verify_answer = c.answer;
        feed_whole(run, image.bytes());
        ASSERT_TRUE(run.error) << c.what;
        EfexError expected = c.error;
        if (c.what == "mismatch") {
            // The message prints both checksums as eight hex digits, the device's being sum ^ 1.
            expected = {-1, "Verify", fmt::format("Checksum mismatch: local=0x{:08x}, device=0x{:08x}", sum, sum ^ 1)};
        }
        EXPECT_EQ(run.error->code, expected.code) << c.what;
        EXPECT_EQ(run.error->name, expected.name) << c.what;
        EXPECT_EQ(run.error->message, expected.message) << c.what;
        // The FILL after the failed run is never written.
        EXPECT_EQ(run.target.writes.size(), 1u) << c.what << ": nothing after the failed run";
    }
}

TEST(SparseParser, RefusesMalformedChunks) {
    const Bytes raw = testing::pattern_bytes(512, 1);
    const Bytes header_only = SparseImage(512).bytes();
    struct Case {
        std::string what;
        Bytes image;
        std::string message;
        std::size_t writes;
    };
    // Each case gives the message and how many writes reached the target before the refusal; the
    // first three chunks declare sizes that do not fit their type.
    const Case cases[] = {
        {"RAW size", SparseImage(512).chunk(0xCAC1, 1, 12 + 511, Bytes(511)).bytes(), "Invalid RAW chunk size", 0},
        {"FILL size", SparseImage(512).chunk(0xCAC2, 1, 20, Bytes(8)).bytes(), "Invalid FILL chunk size", 0},
        {"DONT_CARE size", SparseImage(512).chunk(0xCAC3, 1, 16, Bytes(4)).bytes(), "Invalid DONT_CARE chunk size", 0},
        {"CRC32 chunk", SparseImage(512).raw(raw).chunk(0xCAC4, 0, 16, Bytes(4)).bytes(), "Unknown chunk type: 0xcac4", 1},
        {"trailing zeros", [&] {
             Bytes b = SparseImage(512).raw(raw).bytes();
             // Twelve zero bytes are read as one more chunk header, whose type is 0.
             b.insert(b.end(), 12, 0);
             return b;
         }(),
         "Unknown chunk type: 0x0", 1},
        {"chunk beyond the header's blocks", SparseImage(512).raw(raw).raw(raw).bytes(1), "Sparse chunk of 1 blocks at block 1 overruns the image's 1 blocks", 1},
        {"cut inside RAW data", [&] {
             Bytes b = SparseImage(512).raw(testing::pattern_bytes(16384, 1)).bytes();
             b.resize(b.size() - 100);
             return b;
         }(),
         "Sparse image ends inside a chunk", 1},
        {"cut inside a FILL value", [&] {
             Bytes b = SparseImage(512).fill(5, 1).bytes();
             b.pop_back();
             return b;
         }(),
         "Sparse image ends inside a chunk", 0},
        {"cut inside the file header", Bytes(header_only.begin(), header_only.begin() + 20),
         "Sparse image ends inside its file header", 0},
        {"short of the header's totals", SparseImage(512).raw(raw).bytes(3, 2), "Sparse image ends early: 1 of 3 blocks, 1 of 2 chunks", 1},
    };
    for (const auto& c : cases) {
        ParseRun run;
        feed_whole(run, c.image);
        ASSERT_TRUE(run.error) << c.what;
        EXPECT_EQ(run.error->name, "SparseParse") << c.what;
        EXPECT_EQ(run.error->code, -1) << c.what;
        EXPECT_EQ(run.error->message, c.message) << c.what;
        EXPECT_EQ(run.target.writes.size(), c.writes) << c.what;
    }
    // The run before a CRC32 chunk is verified before the chunk is refused.
    ParseRun crc;
    // cases[3] is the CRC32 chunk case.
    feed_whole(crc, cases[3].image);
    EXPECT_EQ(crc.target.verifies.size(), 1u);
    // Fewer than twelve bytes after the last chunk are dropped.
    Bytes short_tail = SparseImage(512).raw(raw).bytes();
    // Eleven bytes are one short of a chunk header, so the parse ends without an error.
    short_tail.insert(short_tail.end(), 11, 0);
    ParseRun tail;
    feed_whole(tail, short_tail);
    EXPECT_FALSE(tail.error);
}

TEST(SparseParser, ExpandsFillIn64KiBPiecesOfTheLittleEndianValue) {
    SparseImage image(4096);
    // 256 blocks of 4096 bytes are 1 MiB, written in 64 KiB pieces: 16 writes, each 128 sectors
    // after the one before.
    image.fill(0x11223344, 256).fill(9, 0);
    ParseRun run;
    feed_whole(run, image.bytes());
    ASSERT_FALSE(run.error);
    ASSERT_EQ(run.target.writes.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(run.target.writes[i].size, 65536u);
        EXPECT_EQ(run.target.writes[i].sector, kStart + 128 * i);
    }
    // kStart + 2047 is the last of the fill's 2048 sectors; its bytes show the value stored low
    // byte first.
    EXPECT_EQ(run.target.read(kStart + 2047, 8), (Bytes{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}));
    // The zero-block FILL writes nothing and logs no processing line with its value.
    for (const auto& line : run.app.logs()) EXPECT_EQ(line.find("value=0x00000009"), std::string::npos) << line;
    EXPECT_TRUE(run.target.verifies.empty()) << "FILL data is never verified";

    ParseRun unaligned;
    // 1000-byte blocks do not fill whole sectors, so the fill is refused.
    feed_whole(unaligned, SparseImage(1000).fill(1, 1).bytes());
    ASSERT_TRUE(unaligned.error);
    EXPECT_EQ(unaligned.error->message, "Fill data is not sector aligned");
}

TEST(SparseParser, CancelIsHonouredBetweenFillPieces) {
    clear_cancel_request();
    ParseRun run;
    // on_write runs before a write is recorded, so the third write still lands and the cancel is
    // seen before the fourth piece.
    run.target.on_write = [](std::size_t index) {
        if (index == 2) request_cancel();
    };
    feed_whole(run, SparseImage(4096).fill(1, 256).bytes());
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, -1000);
    EXPECT_EQ(run.error->name, "Cancelled");
    EXPECT_EQ(run.error->message, "Download operation cancelled by user");
    EXPECT_EQ(run.target.writes.size(), 3u);
    // The parser took the request, so none is left pending.
    EXPECT_FALSE(take_cancel_request()) << "the request is taken";
}

TEST(SparseParser, DontCareMovesTheSectorOnWithoutWriting) {
    SparseImage image(4096);
    // 1048576 blocks of 4096 bytes are 4 GiB, which moves the sector on by 8388608 without a
    // single write.
    image.dont_care(1048576).raw(testing::pattern_bytes(4096, 1));
    ParseRun run;
    feed_whole(run, image.bytes());
    ASSERT_FALSE(run.error);
    ASSERT_EQ(run.target.writes.size(), 1u);
    EXPECT_EQ(run.target.writes[0].sector, kStart + 8388608u);
}

}  // namespace
}  // namespace quorvane::workers::sparse
