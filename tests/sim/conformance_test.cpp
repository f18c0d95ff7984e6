// The simulated device on its own, driven with hand-written bytes: it must answer the
// protocol's examples as a board would, whatever the host's transfer boundaries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "analysis_support.hpp"
#include "sim_device.hpp"

namespace {

using quorvane::sim::DeviceConfig;
using quorvane::sim::naive_add_sum;
using quorvane::sim::SimDevice;
using quorvane::sim::SparseStore;
using quorvane::sim::Transfer;
using quorvane::test::read_file;
using quorvane::test::TempDir;
using Bytes = std::vector<std::uint8_t>;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Each int is converted to a byte as it is copied, so character literals such as 'A' become their
// character codes. A value above 255 keeps only its low 8 bits.
Bytes hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// Reads four bytes at `at` as a little-endian word, so {1, 2, 3, 4} gives 0x04030201. The top byte
// is widened to uint32_t before its 24-bit shift because a byte promotes to int, and int cannot
// hold a shifted value of 0x80 or more. The caller must make sure four bytes exist from `at` on.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Writes `v` low byte first into bytes at..at+3, which must already exist. For example, 0x00028000
// becomes 00 80 02 00.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `a` is taken by value, so the left operand's copy is extended and returned while both inputs
// stay unchanged. The tests use it to join a command block with its data phase.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Tags every transfer with one device generation, the one read when the Host is built. Tests that
// need to see re-enumeration read d.generation() themselves and compare.
struct Host {
    SimDevice& d;
    // Reading `d` here works because `d` is declared first, and members are initialized in
    // declaration order.
    std::uint64_t generation = d.generation();

    // Sends `bytes` in pieces of the given sizes (the rest in one piece).
    void send(const Bytes& bytes, std::initializer_list<std::size_t> cuts = {}) {
        std::size_t at = 0;
        for (std::size_t n : cuts) {
            ASSERT_EQ(d.host_out(generation, bytes.data() + at, n).moved, n);
            at += n;
        }
        if (at < bytes.size()) {
            ASSERT_EQ(d.host_out(generation, bytes.data() + at, bytes.size() - at).moved, bytes.size() - at);
        }
    }
    // Shrinks the buffer to what the device moved and ignores the status. A short message or a
    // timeout therefore shows up as a shorter vector, not as an error.
    Bytes receive(std::size_t n) {
        Bytes b(n);
        Transfer t = d.host_in(generation, b.data(), n);
        b.resize(t.moved);
        return b;
    }
};

// This is the 13-byte status block that ends each exchange below: "AWUS" followed by nine zero
// bytes.
const Bytes kAwusOk = hex({'A', 'W', 'U', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0});

// "AWUC", tag 0, length, zeros, low length byte, request.
Bytes awuc(std::uint8_t request, std::uint32_t length) {
    // For example, awuc(0x12, 16) sets bytes 8..11 to 10 00 00 00, byte 15 to 0x10 and byte 16 to
    // 0x12. Every other byte after the marker stays zero.
    Bytes b(32, 0);
    b[0] = 'A', b[1] = 'W', b[2] = 'U', b[3] = 'C', b[15] = static_cast<std::uint8_t>(length), b[16] = request;
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
}

// The 32-byte AWUC block ends inside the second piece (5 + 30 = 35 bytes), so the device must
// reassemble the request across pieces. The 0x11 read that follows returns the version reply. Its
// fields at offsets 8, 16 and 20 must equal the configured chip version, mode and scratch address.
TEST(SimConformance, FelVersionQueryAcrossArbitraryTransferBoundaries) {
    SimDevice d({.mode = 1, .chip_version = 0x00185900, .scratch_address = 0x00022000});
    Host host{d};
    // Command 0x0001, little-endian in the first two bytes, padded to the 16 bytes that the AWUC
    // length announces.
    Bytes version_request = hex({0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    host.send(awuc(0x12, 16) + version_request, {5, 30, 3});
    EXPECT_EQ(host.receive(13), kAwusOk);
    host.send(awuc(0x11, 32));
    Bytes reply = host.receive(32);
    ASSERT_THAT(reply, SizeIs(32));
    EXPECT_EQ(reply[8] | reply[9] << 8 | reply[10] << 16 | reply[11] << 24, 0x00185900);
    EXPECT_EQ(reply[16] | reply[17] << 8, 1);
    EXPECT_EQ(reply[20] | reply[21] << 8 | reply[22] << 16 | reply[23] << 24, 0x00022000);
    EXPECT_EQ(host.receive(13), kAwusOk);
    // This closes the exchange the way Board::fel does: an 8-byte read, whose contents are only
    // checked for size, followed by the status block.
    host.send(awuc(0x11, 8));
    EXPECT_THAT(host.receive(8), SizeIs(8));
    // A read larger than what is due stops at the message's end.
    EXPECT_EQ(host.receive(64), kAwusOk);
    EXPECT_THAT(d.violations(), IsEmpty());
}

// In mode 2, requests are bare 20-byte blocks with "AWUC" at bytes 16..19 and no separate AWUC
// header. The expected answer {1, 0, 0, 0} to request 0x0209 is checked here with storage_type set
// to 1.
TEST(SimConformance, FesRequestWithoutParametersAndTheTransferExample) {
    SimDevice d({.mode = 2, .storage_type = 1});
    Host host{d};
    host.send(hex({0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'W', 'U', 'C'}));
    EXPECT_EQ(host.receive(4), hex({1, 0, 0, 0}));
    EXPECT_EQ(host.receive(13), kAwusOk);

    // fes_down of 0x18000 bytes with tag 0x7F01 at 0x100: two transactions.
    Bytes data(0x18000);
    // Each index is multiplied by 7 and truncated to a byte, so a chunk stored at the wrong offset
    // would fail the byte-by-byte comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // The address word advances from 0x100 to 0x10100, by the 0x10000 bytes the first request
    // carries, and the second request carries the remaining 0x8000. The tag word is 0x7F01 in the
    // first request and 0x17F01 in the second.
    Bytes first = hex({0x06, 0x02, 0, 0, 0x00, 0x01, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x7F, 0x00, 0x00, 'A', 'W', 'U', 'C'});
    Bytes second = hex({0x06, 0x02, 0, 0, 0x00, 0x01, 0x01, 0, 0x00, 0x80, 0x00, 0x00, 0x01, 0x7F, 0x01, 0x00, 'A', 'W', 'U', 'C'});
    // The 20-byte request arrives on its own, then the data phase is split after its first 1000
    // bytes.
    host.send(first + Bytes(data.begin(), data.begin() + 0x10000), {20, 1000});
    EXPECT_EQ(host.receive(13), kAwusOk);
    host.send(second + Bytes(data.begin() + 0x10000, data.end()));
    EXPECT_EQ(host.receive(13), kAwusOk);
    // Both transactions must land in the same area, one after the other, so all 0x18000 bytes read
    // back from offset 0x100.
    EXPECT_EQ(d.read_area(0x7F01, 0x100, data.size()), data);

    // The status of that tag: valid flag, the device's add-sum of the series as fes_crc
    // and status 0 (good) as media_crc.
    host.send(hex({0x0D, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x7F, 0, 0, 'A', 'W', 'U', 'C'}));
    Bytes answer = host.receive(12);
    ASSERT_THAT(answer, SizeIs(12));
    EXPECT_EQ(le32(answer, 0), 0x6A617603u);
    EXPECT_EQ(le32(answer, 4), naive_add_sum(data));
    EXPECT_EQ(le32(answer, 8), 0u);
    EXPECT_EQ(host.receive(13), kAwusOk);
    EXPECT_THAT(d.violations(), IsEmpty());
}

// Each of three protocol errors must add exactly one violation. The records are cleared in
// between, so each count covers one case only.
TEST(SimConformance, ReportsViolations) {
    SimDevice d({.mode = 1});
    Host host{d};
    Bytes bad = awuc(0x12, 16);
    bad[15] = 0;  // not the low length byte
    host.send(bad + hex({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_THAT(d.violations(), SizeIs(1));
    d.clear_records();
    // Reads the status left after the bad request without checking it, so the next read finds
    // nothing due.
    host.receive(13);
    Bytes nothing(4);
    // A read with nothing due times out and is itself recorded as a violation.
    EXPECT_EQ(d.host_in(host.generation, nothing.data(), 4).status, Transfer::Status::Timeout);
    EXPECT_THAT(d.violations(), SizeIs(1));
    d.clear_records();
    host.send(hex({0x06, 0x02, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'A', 'W', 'U', 'C'}) + Bytes(4, 0));
    EXPECT_THAT(d.violations(), SizeIs(1));  // FES in FEL mode
}

// ---- the board's own behaviour, driven the way a host drives it

Bytes fel_request(std::uint16_t command, std::uint32_t address, std::uint32_t length) {
    // A 16-byte FEL request: command little-endian at byte 0, address at byte 4, length at byte 8.
    Bytes b(16, 0);
    b[0] = static_cast<std::uint8_t>(command), b[1] = static_cast<std::uint8_t>(command >> 8);
    put32(b, 4, address);
    put32(b, 8, length);
    return b;
}

Bytes fes_request(std::uint16_t command, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
    // Same layout as the hand-written FES requests above: command at byte 0, three words at bytes
    // 4, 8 and 12, and "AWUC" at bytes 16..19.
    Bytes b(20, 0);
    b[0] = static_cast<std::uint8_t>(command), b[1] = static_cast<std::uint8_t>(command >> 8);
    put32(b, 4, w0);
    put32(b, 8, w1);
    put32(b, 12, w2);
    b[16] = 'A', b[17] = 'W', b[18] = 'U', b[19] = 'C';
    return b;
}

// Full FEL and FES exchanges, status blocks included.
struct Board : Host {
    // Order of one exchange: the request and its status, then an optional write phase with its own
    // status, then an optional read phase with its status, and finally an 8-byte read and status.
    // The request's length is data.size() + read. When `read` is above zero, `out` must point to a
    // vector.
    void fel(std::uint16_t command, std::uint32_t address, const Bytes& data, std::size_t read = 0, Bytes* out = nullptr) {
        send(awuc(0x12, 16) + fel_request(command, address, static_cast<std::uint32_t>(data.size() + read)));
        EXPECT_EQ(receive(13), kAwusOk);
        if (!data.empty()) {
            send(awuc(0x12, static_cast<std::uint32_t>(data.size())) + data);
            EXPECT_EQ(receive(13), kAwusOk);
        }
        if (read > 0) {
            send(awuc(0x11, static_cast<std::uint32_t>(read)));
            *out = receive(read);
            EXPECT_EQ(receive(13), kAwusOk);
        }
        send(awuc(0x11, 8));
        EXPECT_THAT(receive(8), SizeIs(8));
        EXPECT_EQ(receive(13), kAwusOk);
    }
    void write(std::uint32_t address, const Bytes& data) { fel(0x101, address, data); }
    void exec(std::uint32_t address) { fel(0x102, address, {}); }
    Bytes read(std::uint32_t address, std::size_t length) {
        Bytes out;
        fel(0x103, address, {}, length, &out);
        return out;
    }
    // One FES request with an optional data phase out and an optional answer in.
    Bytes fes(std::uint16_t command, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, const Bytes& data = {},
              std::size_t answer = 0) {
        // Any answer is read before the status block. With `answer` 0, the result is empty.
        send(fes_request(command, w0, w1, w2) + data);
        Bytes in = answer ? receive(answer) : Bytes();
        EXPECT_EQ(receive(13), kAwusOk);
        return in;
    }
};

// fes_program and uboot write these addresses into their headers, and the boot test loads both
// programs at the same addresses.
constexpr std::uint32_t kFesAt = 0x00028000, kDramBlock = 0x00047000, kUbootAt = 0x4A000000;

// A FES program with its boot header naming where it runs and where its DRAM block is.
Bytes fes_program() {
    // Layout used here: "eGON.BT0" at byte 4, the DRAM block address at byte 28, and the run
    // address at byte 32.
    Bytes p(64, 0);
    std::memcpy(&p[4], "eGON.BT0", 8);
    put32(p, 28, kDramBlock);
    put32(p, 32, kFesAt);
    return p;
}

Bytes uboot(std::uint32_t work_mode) {
    // Layout used here: "uboot" at byte 4, the load address at byte 44, and the work mode at byte
    // 224.
    Bytes u(1600, 0);
    std::memcpy(&u[4], "uboot", 5);
    put32(u, 44, kUbootAt);
    put32(u, 224, work_mode);
    return u;
}

// The link model the benchmarks run on: a transfer in either direction costs its bytes in
// whole 512-byte packets, at least one, on the link's own clock.
TEST(SimConformance, TheLinkChargesEachTransferInWholePackets) {
    SimDevice d({.mode = 1});
    Host host{d};
    Bytes data(2529);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // The request and its status are exchanged before the throughput is set, so only the
    // data-phase pieces below add to link_time.
    host.send(awuc(0x12, 16) + fel_request(0x101, 0x40000000, static_cast<std::uint32_t>(data.size())));
    EXPECT_EQ(host.receive(13), kAwusOk);

    // At 512,000,000 bytes a second, the link carries 1,000,000 packets of 512 bytes a second.
    d.set_throughput(512'000'000);  // a packet a microsecond
    constexpr std::chrono::nanoseconds kPacket = std::chrono::microseconds(1);
    const Bytes phase = awuc(0x12, static_cast<std::uint32_t>(data.size())) + data;
    struct Piece {
        std::size_t bytes;
        int packets;
    } pieces[] = {{0, 1}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}};
    std::size_t at = 0;
    std::chrono::nanoseconds charged{0};
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.bytes);
        ASSERT_EQ(d.host_out(host.generation, phase.data() + at, piece.bytes).moved, piece.bytes);
        at += piece.bytes;
        charged += piece.packets * kPacket;
        EXPECT_EQ(d.link_time(), charged);
    }
    ASSERT_EQ(at, phase.size());
    EXPECT_EQ(host.receive(13), kAwusOk);
    // Reading the 13-byte status block adds one more packet.
    EXPECT_EQ(d.link_time(), charged + kPacket);
    EXPECT_EQ(d.read_memory(0x40000000, data.size()), data);
    EXPECT_THAT(d.violations(), IsEmpty());
}

TEST(SimConformance, BootsThroughDramSetUpAndUBootLikeABoard) {
    using quorvane::sim::DramOutcome;
    struct Case {
        const char* name;
        DramOutcome dram;
        std::chrono::milliseconds delay;
        std::uint32_t work_mode;
        std::uint32_t init_flag;  // right after the FES program's exec
        bool back_in_fes;         // after U-Boot's exec
        // The expected values by case: a finished set-up leaves flag 2, a failed one leaves 1, and
        // one that has not finished leaves 0. Only a successful set-up with work mode 0x10 comes
        // back in FES mode. With work mode 0, the board leaves the bus.
        bool present;
    } cases[] = {
        {"dram ok, U-Boot for the flashing service", DramOutcome::Ok, {}, 0x10, 2, true, true},
        {"dram ok, U-Boot boots normally", DramOutcome::Ok, {}, 0, 2, false, false},
        {"dram failed", DramOutcome::Fail, {}, 0x10, 1, false, true},
        {"dram never finishes", DramOutcome::Never, {}, 0x10, 0, false, true},
        {"dram not finished yet", DramOutcome::Ok, std::chrono::minutes(10), 0x10, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d({.mode = 1, .dram = c.dram, .dram_delay = c.delay});
        Board board{{d}};
        board.write(kDramBlock, Bytes(136, 0));  // as the host clears it before the exec
        board.write(kFesAt, fes_program());
        board.exec(kFesAt);
        Bytes block = board.read(kDramBlock, 136);
        EXPECT_EQ(le32(block, 0), c.init_flag);
        // A successful set-up writes 2 into the first word and leaves the other 132 bytes zero.
        if (c.init_flag == 2) {
            EXPECT_EQ(block, Bytes({2, 0, 0, 0}) + Bytes(132, 0));
        }

        board.write(kUbootAt, uboot(c.work_mode));
        // The generation is read before U-Boot runs, so any change afterwards shows the board
        // re-enumerated or left.
        const auto generation = d.generation();
        board.exec(kUbootAt);
        EXPECT_EQ(d.present(), c.present);
        EXPECT_EQ(d.mode(), c.back_in_fes ? 2 : 1);
        EXPECT_EQ(d.generation() != generation, c.back_in_fes || !c.present);
        EXPECT_THAT(d.violations(), IsEmpty());
    }
    // The set-up takes its time: the block changes once the delay has passed.
    SimDevice d({.mode = 1, .dram_delay = std::chrono::milliseconds(50)});
    Board board{{d}};
    board.write(kFesAt, fes_program());
    board.exec(kFesAt);
    auto flag = [&] { return d.read_memory_word(kDramBlock); };
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); flag() == 0 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::yield();
    }
    EXPECT_EQ(flag(), 2u);
}

TEST(SimConformance, ToolModeTakesTheNextMode) {
    struct Case {
        std::uint32_t next_mode;
        bool present;
        bool re_enumerated;
        std::uint16_t mode;
    } cases[] = {{1, true, false, 2}, {2, true, true, 1}, {3, false, false, 2}, {4, true, true, 2}, {5, true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next_mode);
        // A zero delay acts on the next mode at once. Request 0x20F carries 1 in its first word
        // and the next mode in its second.
        SimDevice d({.mode = 2, .next_mode_delay = std::chrono::milliseconds(0)});
        Board board{{d}};
        const auto generation = d.generation();
        board.fes(0x20F, 1, c.next_mode, 0);
        EXPECT_EQ(d.present(), c.present);
        EXPECT_EQ(d.mode(), c.mode);
        EXPECT_EQ(c.present && d.generation() != generation, c.re_enumerated);
        EXPECT_EQ(d.tool_modes(), std::vector<quorvane::sim::ToolModeRequest>({{1, c.next_mode}}));
    }
    // A board told to stay ignores its next mode.
    SimDevice stays({.mode = 2, .next_mode_delay = std::nullopt});
    Board told{{stays}};
    const auto before = stays.generation();
    told.fes(0x20F, 1, 2, 0);
    EXPECT_EQ(stays.generation(), before);
    EXPECT_EQ(stays.tool_modes(), std::vector<quorvane::sim::ToolModeRequest>({{1, 2}}));
    // The board finishes its flashing service first: until then it stays as it is.
    SimDevice later({.mode = 2, .next_mode_delay = std::chrono::minutes(10)});
    Board host{{later}};
    const auto generation = later.generation();
    host.fes(0x20F, 1, 3, 0);
    host.fes(0x209, 0, 0, 0, {}, 4);
    EXPECT_TRUE(later.present());
    EXPECT_EQ(later.generation(), generation);

    // After 20 ms, next mode 3 takes the board off the bus. The loop waits up to 10 seconds for
    // that to happen.
    SimDevice soon({.mode = 2, .next_mode_delay = std::chrono::milliseconds(20)});
    Board other{{soon}};
    other.fes(0x20F, 1, 3, 0);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); soon.present() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(soon.present());
}

TEST(SimConformance, VerificationFaultsSpoilTheirAnswers) {
    using quorvane::sim::VerifyFault;
    struct Case {
        VerifyFault fault;
        bool data_bad;
        bool status_bad;
    } cases[] = {{VerifyFault::None, false, false},
                 {VerifyFault::Data, true, false},
                 {VerifyFault::Status, false, true},
                 {VerifyFault::Both, true, true}};
    // Nine bytes, so the add-sum has a partial last word: 1 + 2 + 3 = 6.
    const Bytes data = hex({1, 0, 0, 0, 2, 0, 0, 0, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        SimDevice d({.mode = 2, .verify = c.fault});
        Board board{{d}};
        // The data is written twice: as partition sectors with word 0x10000, and into area 0x7F04
        // with word 0x17F04. The 0x20C answer's third word is then the add-sum of the sectors read
        // back.
        board.fes(0x206, 4, static_cast<std::uint32_t>(data.size()), 0x10000, data);  // sectors, at sector 4
        board.fes(0x206, 0, static_cast<std::uint32_t>(data.size()), 0x17F04, data);  // erase flag
        Bytes value = board.fes(0x20C, 4, static_cast<std::uint32_t>(data.size()), 0, {}, 12);
        EXPECT_EQ(le32(value, 0), 0x6A617603u);
        EXPECT_EQ(le32(value, 8) != naive_add_sum(data), c.data_bad);
        // Both 0x20D and 0x214 report on tag 0x7F04. Their second word is the data's add-sum, and
        // their third word is 1 only under a status fault.
        for (std::uint16_t command : {0x20D, 0x214}) {
            Bytes status = board.fes(command, 0, 0, 0x7F04, {}, 12);
            EXPECT_EQ(le32(status, 0), 0x6A617603u);
            EXPECT_EQ(le32(status, 4), naive_add_sum(data));
            EXPECT_EQ(le32(status, 8), c.status_bad ? 1u : 0u);
        }
        EXPECT_THAT(d.violations(), IsEmpty());
    }
}

TEST(SimConformance, LeavesTheBusAfterTheGivenPartitionBytes) {
    SimDevice d({.mode = 2, .vanish_after_storage_bytes = 5000});
    Board board{{d}};
    // Byte-tag data is not partition data.
    board.fes(0x206, 0, 16, 0x17F01, Bytes(16, 7));
    // 4096 partition bytes stay below the 5000-byte limit, and the 16 byte-tag bytes before them
    // are not counted.
    board.fes(0x206, 0, 4096, 0x10000, Bytes(4096, 1));
    EXPECT_TRUE(d.present());
    // Sent without reading a status, because the board leaves the bus partway through this data
    // phase. Only 5000 - 4096 = 904 of these bytes are stored.
    board.send(fes_request(0x206, 8, 4096, 0x10000) + Bytes(4096, 2));
    EXPECT_FALSE(d.present());
    Bytes status(13);
    EXPECT_EQ(d.host_in(board.generation, status.data(), status.size()).status, Transfer::Status::NoDevice);
    EXPECT_EQ(d.storage_bytes_written(), 5000u);
    EXPECT_EQ(d.read_storage(0, 4096), Bytes(4096, 1));
    // Sector 8 starts at byte 4096. It holds the 904 stored bytes of value 2, then zeros up to
    // 4096 bytes.
    EXPECT_EQ(d.read_storage(8 * 512, 4096), Bytes(904, 2) + Bytes(3192, 0));
}

TEST(SimConformance, PartitionAddressesLieBehindTheLogicOffset) {
    SimDevice d({.mode = 2, .storage_bytes = 1 << 20, .logic_offset = 64});
    Board board{{d}};
    board.fes(0x206, 4, 512, 0x10000, Bytes(512, 3));
    // 2^32 - 64 wraps to sector 0, as the raw flash relies on.
    board.fes(0x206, 0xFFFFFFC0u, 512, 0x10000, Bytes(512, 5));
    // With a logic offset of 64, partition sector 4 lands at raw sector 64 + 4 = 68.
    EXPECT_EQ(d.read_storage(68 * 512, 512), Bytes(512, 3));
    EXPECT_EQ(d.read_storage(0, 512), Bytes(512, 5));
    // The verify request at sector 4 goes through the same offset and sums the bytes stored at raw
    // sector 68.
    Bytes value = board.fes(0x20C, 4, 512, 0, {}, 12);
    EXPECT_EQ(le32(value, 8), naive_add_sum(Bytes(512, 3)));
    // Byte areas are not partitions.
    board.fes(0x206, 0, 16, 0x17F01, Bytes(16, 7));
    EXPECT_EQ(d.read_area(0x7F01, 0, 16), Bytes(16, 7));
    EXPECT_THAT(d.violations(), IsEmpty());
}

TEST(SimConformance, KeepsEachByteAreaForDumps) {
    SimDevice d({.mode = 2});
    Board board{{d}};
    board.fes(0x206, 0, 3, 0x17F03, hex({1, 2, 3}));
    board.fes(0x206, 0x100, 2, 0x17F01, hex({4, 5}));
    board.fes(0x206, 0, 1, 0x17F03, hex({9}));
    // Areas are listed in the order they were first written. Writing {9} to 0x7F03 again replaces
    // only its first byte, so the dump reads 9, 2, 3.
    EXPECT_EQ(d.areas(), std::vector<std::uint32_t>({0x7F03, 0x7F01}));
    const TempDir dir;
    ASSERT_TRUE(d.dump_area(0x7F03, dir / "boot0"));
    ASSERT_TRUE(d.dump_area(0x7F01, dir / "mbr"));
    // An area that was never written produces no dump.
    EXPECT_FALSE(d.dump_area(0x7F02, dir / "boot1"));
    EXPECT_EQ(read_file(dir / "boot0"), hex({9, 2, 3}));
    // The mbr area was written at offset 0x100, so its dump starts with 0x100 zero bytes.
    EXPECT_EQ(read_file(dir / "mbr"), Bytes(0x100, 0) + hex({4, 5}));
}

// The sum adds little-endian 32-bit words, pads a final 1 to 3 bytes with zeros, and wraps at
// 2^32. For example, 2 × 0xFFFFFFFF = 0x1FFFFFFFE, which keeps 0xFFFFFFFE.
TEST(SimConformance, NaiveAddSum) {
    EXPECT_EQ(naive_add_sum(hex({})), 0u);
    EXPECT_EQ(naive_add_sum(hex({1, 2, 3, 4, 5})), 0x04030201u + 5);
    EXPECT_EQ(naive_add_sum(hex({1, 2, 3, 4, 5, 6, 7})), 0x04030201u + 0x070605);
    EXPECT_EQ(naive_add_sum(Bytes(8, 0xFF)), 0xFFFFFFFEu);
}

TEST(SparseStoreTest, MultiGiBStaysCheapAndDumpsWithHoles) {
    SparseStore store;
    const std::uint64_t four_gib = 4ull << 30;
    Bytes ones(SparseStore::kBlock, 1);
    // Four blocks of ones: at 0, 1 GiB and 3 GiB, and the last one ending exactly at 4 GiB. The
    // sum over 4 GiB counts kBlock / 4 words of 0x01010101 per block, cut to 32 bits.
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 30, std::uint64_t{3} << 30, four_gib - ones.size()}) store.write(at, ones);
    EXPECT_EQ(store.add_sum(0, four_gib), static_cast<std::uint32_t>(4 * (SparseStore::kBlock / 4) * 0x01010101u));
    Bytes odd = hex({9, 8, 7, 6, 5});
    store.write(four_gib + 3, odd);
    // The bytes around an odd-length write past 4 GiB read as zeros.
    EXPECT_EQ(store.read(four_gib + 2, 7), hex({0, 9, 8, 7, 6, 5, 0}));
    EXPECT_EQ(store.add_sum(four_gib + 3, 5), naive_add_sum(odd));
    // A sum starting at byte 1 treats its six bytes as a new series: 0x01010101 + 0x0101 =
    // 0x01010202.
    EXPECT_EQ(store.add_sum(1, 6), naive_add_sum(hex({1, 1, 1, 1, 1, 1})));

    SparseStore disk;
    Bytes sector0 = hex({0x55, 0xAA});
    disk.write(0, sector0);
    disk.write(3ull << 30, odd);
    const TempDir dir;
    const auto path = dir / "disk.img";
    ASSERT_TRUE(disk.dump(path, 8ull << 30));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 8ull << 30);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1ull << 20);  // holes, not 8 GiB of zeros
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes head(2), far(5);
    EXPECT_EQ(std::fread(head.data(), 1, 2, f), 2u);
    std::fseek(f, 3l << 30, SEEK_SET);
    EXPECT_EQ(std::fread(far.data(), 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_EQ(head, sector0);
    EXPECT_EQ(far, odd);
}

}  // namespace
