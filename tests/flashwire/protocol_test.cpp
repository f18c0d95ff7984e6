// FEL, FES and payload exchanges, byte for byte, over both transports.
#include <functional>

#include "wire.hpp"

namespace {

using namespace wire;
using flashwire::DeviceConnection;
using quorvane::sim::DeviceConfig;
using quorvane::sim::Request;
using quorvane::sim::SimDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using FelWire = WireTest;
WIRE_BOTH_TRANSPORTS(FelWire);

// The board is set to mode 1, and the connection learns its mode, chip version and scratch address
// only from the reply to the version query, so the checks before and after the query show where
// each field comes from.
TEST_P(FelWire, VersionQueryExchangeAndDecodedFields) {
    auto& d = bus.add_device({.mode = 1, .chip_version = 0x00185900, .scratch_address = 0x00022000});
    DeviceConnection c;
    ASSERT_TRUE(c.open_first().ok());
    ASSERT_TRUE(c.claim().ok());
    EXPECT_EQ(c.device_mode(), 0);  // nothing known before the query
    ASSERT_TRUE(c.query_version().ok());

    // The query goes out as a single FEL request with code 0x001, address 0 and length 0, and it
    // carries no data.
    EXPECT_EQ(d.out_stream(), fel_out(0x001, 0, 0));
    // The expected 32-byte reply holds the 8-byte magic, the chip version, two 4-byte words, the
    // scratch address and 8 zero bytes, each number little-endian.
    Bytes reply = cat({{'A', 'W', 'U', 'S', 'B', 'F', 'E', 'X'}, le32(0x00185900), le32(1), {1, 0, 0, 0},
                       le32(0x00022000), zeros(8)});
    Bytes fel_status = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // A status block is read after each message the host sends, so the incoming bytes interleave:
    // a status after the request, the reply and its status, then the 8-byte FEL status and its
    // status.
    EXPECT_EQ(d.in_stream(), cat({awus(), reply, awus(), fel_status, awus()}));
    EXPECT_EQ(c.device_mode(), 1);
    EXPECT_EQ(c.device_mode_name(), "DEVICE_MODE_FEL");
    EXPECT_EQ(c.chip_version(), 0x00185900u);
    EXPECT_EQ(c.scratch_address(), 0x00022000u);
}

TEST_P(FelWire, UsbRequestBlockOfReadAndWrite) {
    // The data message of a FEL read or write of 0x1234 bytes is announced by this block.
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    // 0x1234 is 4660 bytes, so the length field appears as 34 12 in the block.
    Bytes data = pattern(0x1234);
    ASSERT_TRUE(c.fel_write(0x2000, data.data(), data.size()).ok());
    ASSERT_TRUE(c.fel_read(0x2000, data.data(), data.size()).ok());
    Bytes out = d.out_stream();
    // The block starts with the four bytes AWUC and four zeros, then has the data length 0x1234 in
    // little-endian order at bytes 8 to 11; the read and write blocks share every later byte
    // except byte 16.
    const Bytes read_block = {0x41, 0x57, 0x55, 0x43, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0x34, 0x11,
                              0,    0,    0,    0,    0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0};
    Bytes write_block = read_block;
    // Byte 16 is the only difference, 0x11 for the read and 0x12 for the write, the same values
    // the payload test passes to awuc for its read and write messages.
    write_block[16] = 0x12;
    // The write's outgoing bytes begin with a 48-byte message, a 32-byte block plus the 16-byte
    // FEL request, so the block that announces the data sits at offsets 48 to 79.
    EXPECT_EQ(Bytes(out.begin() + 48, out.begin() + 80), write_block);
    // The write takes that 48-byte request message, the 32-byte data block, the 4660 data bytes
    // and the 32-byte block that asks for the FEL status, 4772 bytes in all; the read's request
    // message follows, so the read's data block begins 48 bytes further on.
    std::size_t write_cost = 48 + 32 + 0x1234 + 32;
    EXPECT_EQ(Bytes(out.begin() + write_cost + 48, out.begin() + write_cost + 80), read_block);
}

// One move of data, and the FEL requests it must be split into, in order.
struct FelMoveCase {
    const char* name;
    std::uint32_t address;
    std::size_t length;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // address, length
};

// The parameter pairs a transport setting (1 or 2, passed to use_transport) with a move case, so
// every case runs on both transports.
class FelMove : public WireBase, public ::testing::WithParamInterface<std::tuple<std::uint32_t, FelMoveCase>> {
protected:
    void SetUp() override { use_transport(std::get<0>(GetParam())); }
    const FelMoveCase& move() const { return std::get<1>(GetParam()); }
};

// A move is sent as consecutive requests of at most 0x10000 bytes, each at the running address;
// the expected stream is rebuilt from the case's pieces and compared with what the device saw.
TEST_P(FelMove, WriteThenReadInPiecesOfAtMost64KiB) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    const auto& m = move();
    Bytes data = pattern(m.length, m.address);

    ASSERT_TRUE(c.fel_write(m.address, data.data(), data.size()).ok());
    Bytes expected_out;
    // Offset of the next piece within data; the pieces must add up to m.length, or the rebuilt
    // stream would not match.
    std::size_t at = 0;
    for (auto [address, length] : m.pieces) {
        Bytes piece(data.begin() + at, data.begin() + at + length);
        // Write requests use code 0x101 and carry the piece's bytes directly after the request.
        expected_out = cat({expected_out, fel_out(0x101, address, length, piece)});
        at += length;
    }
    EXPECT_EQ(d.out_stream(), expected_out);
    EXPECT_EQ(d.read_memory(m.address, m.length), data);  // wraps to 0 on the device too

    // The write's records are dropped so the read's stream is compared on its own.
    d.clear_records();
    Bytes back(m.length);
    ASSERT_TRUE(c.fel_read(m.address, back.data(), back.size()).ok());
    EXPECT_EQ(back, data);
    expected_out.clear();
    // Reads are split the same way under code 0x103; their data arrives on the incoming side, so
    // the outgoing stream holds no payload.
    for (auto [address, length] : m.pieces) expected_out = cat({expected_out, fel_out(0x103, address, length)});
    EXPECT_EQ(d.out_stream(), expected_out);
}

// Worked splits: 0x10001 bytes at 0x40000000 become 0x10000 bytes and then 1 byte at 0x40010000.
// For 0x18000 bytes at 0xFFFF8000, the second piece starts at 0xFFFF8000 + 0x10000 truncated to 32
// bits, which is 0x00008000, and holds the remaining 0x8000 bytes. 7 bytes fit in one request.
INSTANTIATE_TEST_SUITE_P(
    Cases, FelMove,
    ::testing::Combine(::testing::Values(1u, 2u),
                       ::testing::Values(FelMoveCase{"one_byte_past_64KiB", 0x40000000, 0x10001,
                                                     {{0x40000000, 0x10000}, {0x40010000, 1}}},
                                         FelMoveCase{"wraps_past_top", 0xFFFF8000, 0x18000,
                                                     {{0xFFFF8000, 0x10000}, {0x00008000, 0x8000}}},
                                         FelMoveCase{"small", 0x100, 7, {{0x100, 7}}})),
    [](const auto& info) {
        // Names join the transport with the case name, libusb_ for setting 1 and driver_
        // otherwise, as in driver_wraps_past_top.
        return std::string(std::get<0>(info.param) == 1 ? "libusb_" : "driver_") + std::get<1>(info.param).name;
    });

TEST_P(FelWire, ExecIgnoresTheFelStatusByte) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    // A non-zero status byte inside the 8-byte FEL status is not an error; only the
    // AWUS blocks count.
    d.set_fel_status_byte(1);
    // The status byte is set before the exec, so the exec's own 8-byte FEL status carries it, and
    // the call must still succeed.
    ASSERT_TRUE(c.fel_exec(0x4A000000).ok());
    // Exec is request 0x102 with the entry address and length 0, and nothing else goes out.
    EXPECT_EQ(d.out_stream(), fel_out(0x102, 0x4A000000, 0));
}

TEST_P(FelWire, RefusedLengthsSendNothing) {
    auto& d = bus.add_device({});
    DeviceConnection c;
    connect(c, d);
    std::uint8_t b[1] = {};
    // Each refused call returns before any transfer, which the empty trace at the end confirms; a
    // zero length is refused just as a negative one is.
    EXPECT_EQ(fel_read(c.context(), 0, b, 0), FW_ERROR_INVALID_PARAM);
    EXPECT_EQ(fel_write(c.context(), 0, b, -5), FW_ERROR_INVALID_PARAM);
    // Beyond the 32-bit address space: refused, never allocated or sent.
    EXPECT_EQ(fel_read(c.context(), 0, b, 0x100000001LL), FW_ERROR_INVALID_PARAM);
    // Through the C++ wrapper, the all-ones size_t length ends in error code -1.
    EXPECT_EQ(c.fel_read(0, b, ~0ull).error().code(), -1);
    // A null buffer with a valid length gets its own code, distinct from the refused lengths.
    EXPECT_EQ(fel_read(c.context(), 0, nullptr, 4), FW_ERROR_NULL_PTR);
    EXPECT_THAT(d.trace(), IsEmpty());
}

// ---------------------------------------------------------------- mode checks

struct ModeCheckCase {
    const char* name;
    std::uint16_t mode;
    int expected;
    // The call under test receives the claimed context; the lambdas capture nothing and reach the
    // shared buffers below through namespace scope.
    std::function<int(DeviceContext*)> call;
};

class ModeCheck : public WireBase, public ::testing::WithParamInterface<ModeCheckCase> {
protected:
    // Mode checks use only transport setting 1.
    void SetUp() override { use_transport(1); }
};

TEST_P(ModeCheck, WrongModeSendsNothing) {
    const auto& m = GetParam();
    auto& d = bus.add_device({.mode = m.mode});
    DeviceConnection c;
    connect(c, d);
    // An architecture is selected so that readl and writel cannot fail for lack of a selection,
    // which leaves the device mode as the only cause.
    payloads_init(FW_PAYLOAD_ARM32);
    EXPECT_EQ(m.call(c.context()), m.expected);
    // The empty trace shows that the mode is checked before any transfer.
    EXPECT_THAT(d.trace(), IsEmpty());
}

// Shared output buffers for the case lambdas; their contents are never checked.
std::uint8_t scratch[FW_CHIPID_SIZE];
std::uint32_t word;

// FES calls on a board in mode 1 or 3 return -1, and FEL and payload calls in mode 2 or 0 return
// -24. fel_read_zero_on_srv gets -24, not the invalid-parameter code a zero length gets in FEL
// mode, so the mode is checked before the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeCheck,
    ::testing::Values(
        ModeCheckCase{"fes_down_on_fel", 1, -1, [](DeviceContext* c) { return fes_down(c, scratch, 4, 0, 0); }},
        ModeCheckCase{"fes_up_on_fel", 1, -1, [](DeviceContext* c) { return fes_up(c, scratch, 4, 0, 0); }},
        ModeCheckCase{"fes_query_on_fel", 1, -1, [](DeviceContext* c) { return fes_query_storage(c, &word); }},
        ModeCheckCase{"fes_chipid_on_update", 3, -1, [](DeviceContext* c) { return fes_get_chipid(c, scratch); }},
        ModeCheckCase{"fel_read_on_srv", 2, -24, [](DeviceContext* c) { return fel_read(c, 0, scratch, 4); }},
        ModeCheckCase{"fel_read_zero_on_srv", 2, -24, [](DeviceContext* c) { return fel_read(c, 0, scratch, 0); }},
        ModeCheckCase{"fel_write_on_srv", 2, -24, [](DeviceContext* c) { return fel_write(c, 0, scratch, 4); }},
        ModeCheckCase{"fel_exec_on_srv", 2, -24, [](DeviceContext* c) { return fel_exec(c, 0); }},
        ModeCheckCase{"readl_on_srv", 2, -24, [](DeviceContext* c) { return payloads_readl(c, 0, &word); }},
        ModeCheckCase{"writel_on_null", 0, -24, [](DeviceContext* c) { return payloads_writel(c, 1, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- FES

using FesWire = WireTest;
WIRE_BOTH_TRANSPORTS(FesWire);

// One fes_down/fes_up call and the parameter block of each transaction it must produce.
struct FesChunkCase {
    std::size_t length;
    std::uint32_t address;
    std::uint32_t tag;
    std::vector<Bytes> params;  // per transaction
};

// Worked cases: 0x18000 bytes at 0x100 with tag 0x7F01 go as 0x10000 bytes at 0x100 and then
// 0x8000 bytes at 0x10100, so the address moves by bytes. With tag 0x8000, the second piece of
// 0x10200 bytes goes to 8 + 0x10000/512 = 0x88, moving in 512-byte sectors. The last transaction
// of each call has 0x10000 added to its tag, even a lone 3-byte one with tag 0.
TEST_P(FesWire, DownAndUpChunkingWithFinishFlag) {
    const FesChunkCase cases[] = {
        {0x18000, 0x100, 0x7F01, {fes_params(0x100, 0x10000, 0x7F01), fes_params(0x10100, 0x8000, 0x17F01)}},
        {0x10000, 8, 0x8000, {fes_params(8, 0x10000, 0x18000)}},
        {0x10200, 8, 0x8000, {fes_params(8, 0x10000, 0x8000), fes_params(0x88, 0x200, 0x18000)}},
        {3, 0, 0, {fes_params(0, 3, 0x10000)}},
    };
    // FES exchanges need the board in mode 2.
    auto& d = bus.add_device({.mode = 2});
    DeviceConnection c;
    connect(c, d);
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << k.length << " tag " << k.tag);
        // The seed k.tag + k.address matches the final storage check, which looks for the third
        // case's bytes.
        Bytes data = pattern(k.length, k.tag + k.address);
        // Records are cleared for each case so its streams are compared alone.
        d.clear_records();
        ASSERT_EQ(fes_down(c.context(), data.data(), static_cast<std::int64_t>(k.length), k.address, k.tag), 0);
        Bytes out, expected_in;
        std::size_t at = 0;
        for (const auto& p : k.params) {
            // Bytes 4 to 6 of a parameter block hold the piece length; three bytes are enough
            // because no piece is larger than 0x10000.
            std::size_t n = p[4] | p[5] << 8 | p[6] << 16;
            // A download sends request 0x206 with the block, followed by that piece's data.
            out = cat({out, fes_request(0x206, p), Bytes(data.begin() + at, data.begin() + at + n)});
            // The device answers each download transaction with a single status block.
            expected_in = cat({expected_in, awus()});
            at += n;
        }
        EXPECT_EQ(d.out_stream(), out);
        EXPECT_EQ(d.in_stream(), expected_in);

        d.clear_records();
        Bytes back(k.length);
        ASSERT_EQ(fes_up(c.context(), back.data(), static_cast<std::int64_t>(k.length), k.address, k.tag), 0);
        EXPECT_EQ(back, data);
        out.clear();
        // Uploads send request 0x207 with the same blocks; the data comes back on the incoming
        // side.
        for (const auto& p : k.params) out = cat({out, fes_request(0x207, p)});
        EXPECT_EQ(d.out_stream(), out);
    }
    // Sector tags land in storage at address * 512.
    EXPECT_EQ(d.read_storage(8 * 512, 0x10200), pattern(0x10200, 0x8000 + 8));
}

TEST_P(FesWire, SingleRequestsCarryTheirParameterBytes) {
    // The storage type 2, secure state 1, flash size and chip id configured here are the answers
    // the single requests below must return.
    auto& d = bus.add_device({.mode = 2, .storage_bytes = 1ull << 30, .storage_type = 2, .secure_state = 1,
                              .flash_size = 0x00E90000, .chip_id = "ABCD"});
    DeviceConnection c;
    connect(c, d);
    // Each case runs one call and names its exact outgoing bytes. flash_on spells its parameter
    // block out, while flash_off builds it with fes_params(2, 0, 0), so both put the first
    // argument in bytes 0 to 3. tool_mode(0, 4) sends 1 and 5, each index plus one.
    struct Case {
        const char* name;
        std::function<void()> call;
        Bytes request;
    } cases[] = {
        {"query_storage", [&] { EXPECT_EQ(c.fes_query_storage().value(), 2u); }, fes_request(0x209, {})},
        {"probe_flash_size", [&] { EXPECT_EQ(c.fes_probe_flash_size().value(), 0x00E90000u); }, fes_request(0x20E, {})},
        {"query_secure", [&] { EXPECT_EQ(c.fes_query_secure().value(), 1u); }, fes_request(0x230, {})},
        {"chipid", [&] { EXPECT_EQ(c.fes_get_chipid().value(), "ABCD"); }, fes_request(0x232, {})},
        {"flash_on", [&] { EXPECT_TRUE(c.fes_flash_set_onoff(2, true).ok()); },
         fes_request(0x20A, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"flash_off", [&] { EXPECT_TRUE(c.fes_flash_set_onoff(2, false).ok()); }, fes_request(0x20B, fes_params(2, 0, 0))},
        {"verify_value", [&] { EXPECT_EQ(c.fes_verify_value(0x100, 0x1000).value().flag, 0x6A617603u); },
         fes_request(0x20C, {0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"verify_status", [&] { EXPECT_EQ(c.fes_verify_status(0x7F01).value().flag, 0x6A617603u); },
         fes_request(0x20D, fes_params(0, 0, 0x7F01))},
        {"verify_uboot_blk", [&] { EXPECT_TRUE(c.fes_verify_uboot_blk(0x7F02).ok()); },
         fes_request(0x214, fes_params(0, 0, 0x7F02))},
        // Last: next mode "boot" makes the board re-enumerate.
        {"tool_mode_indexes_0_4", [&] { EXPECT_TRUE(c.fes_tool_mode(0, 4).ok()); }, fes_request(0x20F, fes_params(1, 5, 0))},
    };
    // The protocol's example parameter block of a value check at 0x40000000, 0x1000 bytes.
    std::uint8_t answer[12];
    // The return value and answer are ignored; only the outgoing parameter block is checked.
    fes_verify_value(c.context(), 0x40000000, 0x1000, answer);
    Bytes out = d.out_stream();
    ASSERT_GE(out.size(), 16u);
    // The command word fills bytes 0 to 3, so the 12 parameter bytes start at offset 4: 0x40000000
    // as 00 00 00 40, 0x1000 as 00 10 00 00, then four zeros.
    EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 16),
              Bytes({0x00, 0x00, 0x00, 0x40, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Clearing before each call leaves only that call's request in the stream.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        d.clear_records();
        k.call();
        EXPECT_EQ(d.out_stream(), k.request);
    }
}

TEST_P(FesWire, VerificationAnswersFollowTheData) {
    auto& d = bus.add_device({.mode = 2});
    DeviceConnection c;
    connect(c, d);
    Bytes data = pattern(0x20003);  // odd length: the tail counts as a little-endian value
    // Download to address 0x800 with tag 8.
    ASSERT_TRUE(c.fes_down(data.data(), data.size(), 0x800, 8).ok());
    // The simulator's reference sum, which the value check over the same 0x20003 bytes must return
    // in media_crc.
    std::uint32_t sum = quorvane::sim::naive_add_sum(data);
    auto v = c.fes_verify_value(0x800, data.size()).value();
    EXPECT_EQ(v.flag, flashwire::kVerifyFlagValid);
    EXPECT_EQ(static_cast<std::uint32_t>(v.media_crc), sum);

    Bytes mbr = pattern(0x1000, 7);
    // This second download, 0x1000 bytes at address 0 with tag 2, is what the status query for
    // 0x7F01 reports on and what area 0x7F01 holds.
    ASSERT_TRUE(c.fes_down(mbr.data(), mbr.size(), 0, 2).ok());
    // A tag's status: the device's own sum of what it took, and status 0 for good.
    auto status = c.fes_verify_status(0x7F01).value();
    EXPECT_EQ(static_cast<std::uint32_t>(status.fes_crc), quorvane::sim::naive_add_sum(mbr));
    EXPECT_EQ(status.media_crc, 0);
    // The bytes sent with tag 2 are found stored under area 0x7F01 from offset 0.
    EXPECT_EQ(d.read_area(0x7F01, 0, mbr.size()), mbr);
}

TEST_P(FesWire, RawTransactionWithoutParametersCarriesTwelveZeroBytes) {
    auto& d = bus.add_device({.mode = 2});
    DeviceConnection c;
    connect(c, d);
    std::uint8_t out[4];
    // Even with no parameter block, fes_transfer sends a full request; here it expects 4 bytes of
    // answer.
    ASSERT_EQ(fes_transfer(c.context(), FW_FES_DIR_RECV, 0x209, nullptr, 0, out, 4), 0);
    // Command 0x209 sits in bytes 0 and 1 in little-endian order, followed by two zero bytes, the
    // twelve zero parameter bytes and then the four bytes AWUC.
    Bytes expected = {0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'W', 'U', 'C'};
    EXPECT_EQ(d.out_stream(), expected);
}

// ---------------------------------------------------------------- payloads

struct PayloadCase {
    const char* name;
    std::uint32_t arch;
    std::uint32_t value_slot;  // where writel puts {address, value}
    // Length of the writel program in 32-bit words, 11 for arm32 and 12 for riscv, so the program
    // is uploaded as 44 or 48 bytes.
    std::size_t writel_program;
};

class Payload : public WireBase, public ::testing::WithParamInterface<std::tuple<std::uint32_t, PayloadCase>> {
protected:
    void SetUp() override { use_transport(std::get<0>(GetParam())); }
};

TEST_P(Payload, WritelThenReadlRunTheProgramAtTheScratchArea) {
    const auto& p = std::get<1>(GetParam());
    const std::uint32_t s = 0x00022000;
    auto& d = bus.add_device({.scratch_address = s});
    DeviceConnection c;
    connect(c, d);
    ASSERT_TRUE(DeviceConnection::payloads_init(static_cast<std::uint8_t>(p.arch)).ok());

    // The value comes first, then the address.
    ASSERT_TRUE(c.payloads_writel(0xCAFEF00D, 0x01C20800).ok());
    EXPECT_EQ(d.read_memory_word(0x01C20800), 0xCAFEF00Du);  // the device ran the program
    // A writel takes exactly three requests: upload the program to the scratch address, write the
    // {address, value} pair to the value slot, then exec at the scratch address.
    auto writes = d.requests();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].kind, Request::Kind::FelWrite);
    EXPECT_EQ(writes[0].address, s);
    EXPECT_EQ(writes[0].length, 4 * p.writel_program);
    EXPECT_EQ(writes[1].address, p.value_slot);
    // The slot holds the target address and then the value, both little-endian.
    EXPECT_EQ(d.read_memory(p.value_slot, 8), cat({le32(0x01C20800), le32(0xCAFEF00D)}));
    EXPECT_EQ(writes[2].kind, Request::Kind::FelExec);
    EXPECT_EQ(writes[2].address, s);

    // From here on, only readl's traffic is checked.
    d.clear_records();
    auto value = c.payloads_readl(0x01C20800);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 0xCAFEF00Du);
    Bytes out = d.out_stream();
    // readl writes its argument, the address alone, as one word at scratch + 48. The message opens
    // with a 0x12 block and closes with a 0x11 block asking for the 8-byte status. Then comes an
    // exec at scratch and a 4-byte read of the result from scratch + 52. The offsets are the same
    // for both architectures.
    Bytes argument = cat({awuc(0x12, 16), fel_request(0x101, s + 48, 4), awuc(0x12, 4), le32(0x01C20800), awuc(0x11, 8)});
    Bytes tail = cat({argument, fel_out(0x102, s, 0), fel_out(0x103, s + 52, 4)});
    ASSERT_GE(out.size(), tail.size());
    // The program upload that precedes this tail is not compared; only the last tail.size() bytes
    // are.
    EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);
}

// Each value slot lies directly after its program: 0x00022000 + 11 * 4 for arm32 and + 12 * 4 for
// riscv.
INSTANTIATE_TEST_SUITE_P(Cases, Payload,
                         ::testing::Combine(::testing::Values(1u, 2u),
                                            ::testing::Values(PayloadCase{"arm32", 0, 0x00022000 + 44, 11},
                                                              PayloadCase{"riscv", 2, 0x00022000 + 48, 12})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 1 ? "libusb_" : "driver_") +
                                    std::get<1>(info.param).name;
                         });

// The test is not parameterised; it builds its own bus and sets transport 1 itself.
TEST(PayloadSelection, UnknownIdKeepsTheSelectionAndAarch64IsNotSupported) {
    quorvane::sim::SimBus bus;
    set_usb_backend(1);
    auto& d = bus.add_device({});
    DeviceConnection c;
    ASSERT_TRUE(c.open_first().ok() && c.claim().ok() && c.query_version().ok());
    ASSERT_EQ(payloads_init(FW_PAYLOAD_ARM32), 0);
    // Id 3 is refused and, as the following writel shows, leaves arm32 selected.
    EXPECT_EQ(payloads_init(3), FW_ERROR_INVALID_PARAM);
    EXPECT_TRUE(c.payloads_writel(5, 0x100).ok());  // still arm32
    EXPECT_EQ(d.read_memory_word(0x100), 5u);

    // AArch64 is accepted as a selection, but readl and writel then refuse it with NOT_SUPPORTED
    // before any transfer, as the empty trace shows.
    ASSERT_EQ(payloads_init(FW_PAYLOAD_AARCH64), 0);
    d.clear_records();
    EXPECT_EQ(c.payloads_readl(0x100).error().code(), FW_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(c.payloads_writel(1, 0x100).error().code(), FW_ERROR_NOT_SUPPORTED);
    EXPECT_THAT(d.trace(), IsEmpty());
    // The backend setting outlasts the test, so it is set back to 0.
    set_usb_backend(0);
}

}  // namespace
