// Board specs: the text form shared by `invoke --sim` and QUORVANE_TEST_SIM.
#include <gtest/gtest.h>

#include "board_spec.hpp"

namespace {

using namespace quorvane::sim;

// Board 0 sets every key. The other three mix names, numbers and defaults, including vanish=0 and
// next=stay, which differ from leaving those keys out.
TEST(BoardSpec, ReadsEveryKeyAndFillsDefaults) {
    std::string error;
    auto boards = parse_board_specs(
        "mode=srv,chip=0x1890,bus=2,port=7,storage=2G,dram=fail,verify=bad-status,vanish=0x1000,delay=30,next=0,logic=40960;"
        ";dram=never,verify=bad-data;mode=9,verify=bad,vanish=0,next=stay;verify=ok,dram=ok,next=250",
        error);
    ASSERT_TRUE(boards) << error;
    ASSERT_EQ(boards->size(), 4u);
    const auto& a = (*boards)[0];
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.chip_version, 0x1890u);
    EXPECT_EQ(a.bus, 2);
    EXPECT_EQ(a.port, 7);
    EXPECT_EQ(a.storage_bytes, 2ull << 30);
    EXPECT_EQ(a.dram, DramOutcome::Fail);
    EXPECT_EQ(a.verify, VerifyFault::Status);
    EXPECT_EQ(a.vanish_after_storage_bytes, 0x1000u);
    EXPECT_EQ(a.transfer_delay, std::chrono::milliseconds(30));
    // next=0 is a zero delay, unlike next=stay, which gives none.
    EXPECT_EQ(a.next_mode_delay, std::chrono::milliseconds(0));
    EXPECT_EQ(a.logic_offset, 40960u);
    // The empty item between ";;" is no board: the next one is board 1, on port 2.
    const auto& b = (*boards)[1];
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.chip_version, 0x1681u);
    EXPECT_EQ(b.bus, 1);
    EXPECT_EQ(b.port, 2);
    EXPECT_EQ(b.storage_bytes, 64ull << 20);
    EXPECT_EQ(b.dram, DramOutcome::Never);
    EXPECT_EQ(b.verify, VerifyFault::Data);
    EXPECT_EQ(b.vanish_after_storage_bytes, std::nullopt);
    EXPECT_EQ(b.transfer_delay, std::chrono::milliseconds(0));
    EXPECT_EQ(b.next_mode_delay, std::chrono::milliseconds(1000));
    EXPECT_EQ(b.logic_offset, 0u);
    // A plain number is taken as the mode as it stands.
    EXPECT_EQ((*boards)[2].mode, 9);
    EXPECT_EQ((*boards)[2].verify, VerifyFault::Both);
    // vanish=0 is kept as a limit of zero, not read as unset.
    EXPECT_EQ((*boards)[2].vanish_after_storage_bytes, 0u);
    EXPECT_EQ((*boards)[2].next_mode_delay, std::nullopt);
    EXPECT_EQ((*boards)[3].next_mode_delay, std::chrono::milliseconds(250));
    EXPECT_EQ((*boards)[3].verify, VerifyFault::None);
    EXPECT_EQ((*boards)[3].dram, DramOutcome::Ok);

    // Empty text succeeds with no boards.
    ASSERT_TRUE(parse_board_specs("", error));
    EXPECT_TRUE(parse_board_specs("", error)->empty());
}

// Each spec should fail with exactly this message. 256 is over a port's 0xFF, T is no capacity
// suffix, names are case-sensitive and a sign is refused. 0x100000000 is over logic's 32 bits, and
// a later bad board fails the whole list.
TEST(BoardSpec, RefusesWhatItCannotRead) {
    struct Case {
        const char* spec;
        const char* error;
    } cases[] = {
        {"colour=red", "unknown board key: colour"},
        {"mode=usb", "bad board value: mode=usb"},
        {"port=256", "bad board value: port=256"},
        {"storage=12T", "bad board value: storage=12T"},
        {"dram=maybe", "bad board value: dram=maybe"},
        {"verify=Bad", "bad board value: verify=Bad"},
        {"vanish=-1", "bad board value: vanish=-1"},
        {"logic=0x100000000", "bad board value: logic=0x100000000"},
        {"mode=fel;delay=", "bad board value: delay="},
        {"next=later", "bad board value: next=later"},
        {"mode", "bad board value: mode"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The error text is whatever the failing call left.
        EXPECT_FALSE(parse_board_specs(c.spec, error)) << c.spec;
        EXPECT_EQ(error, c.error) << c.spec;
    }
}

}  // namespace
