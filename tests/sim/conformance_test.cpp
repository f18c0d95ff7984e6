// The simulated device on its own, driven with hand-written bytes: it must answer the
// protocol's examples as a board would, whatever the host's transfer boundaries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "sim_device.hpp"

namespace {

using quorvane::sim::DeviceConfig;
using quorvane::sim::naive_add_sum;
using quorvane::sim::SimDevice;
using quorvane::sim::SparseStore;
using quorvane::sim::Transfer;
using Bytes = std::vector<std::uint8_t>;
using ::testing::IsEmpty;
using ::testing::SizeIs;

Bytes hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Host {
    SimDevice& d;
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
    Bytes receive(std::size_t n) {
        Bytes b(n);
        Transfer t = d.host_in(generation, b.data(), n);
        b.resize(t.moved);
        return b;
    }
};

const Bytes kAwusOk = hex({'A', 'W', 'U', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0});

// "AWUC", tag 0, length, zeros, low length byte, request.
Bytes awuc(std::uint8_t request, std::uint8_t length) {
    Bytes b(32, 0);
    b[0] = 'A', b[1] = 'W', b[2] = 'U', b[3] = 'C', b[8] = length, b[15] = length, b[16] = request;
    return b;
}

TEST(SimConformance, FelVersionQueryAcrossArbitraryTransferBoundaries) {
    SimDevice d({.mode = 1, .chip_version = 0x00185900, .scratch_address = 0x00022000});
    Host host{d};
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
    host.send(awuc(0x11, 8));
    EXPECT_THAT(host.receive(8), SizeIs(8));
    // A read larger than what is due stops at the message's end.
    EXPECT_EQ(host.receive(64), kAwusOk);
    EXPECT_THAT(d.violations(), IsEmpty());
}

TEST(SimConformance, FesRequestWithoutParametersAndTheTransferExample) {
    SimDevice d({.mode = 2, .storage_type = 1});
    Host host{d};
    host.send(hex({0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'W', 'U', 'C'}));
    EXPECT_EQ(host.receive(4), hex({1, 0, 0, 0}));
    EXPECT_EQ(host.receive(13), kAwusOk);

    // fes_down of 0x18000 bytes with tag 0x7F01 at 0x100: two transactions.
    Bytes data(0x18000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    Bytes first = hex({0x06, 0x02, 0, 0, 0x00, 0x01, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x7F, 0x00, 0x00, 'A', 'W', 'U', 'C'});
    Bytes second = hex({0x06, 0x02, 0, 0, 0x00, 0x01, 0x01, 0, 0x00, 0x80, 0x00, 0x00, 0x01, 0x7F, 0x01, 0x00, 'A', 'W', 'U', 'C'});
    host.send(first + Bytes(data.begin(), data.begin() + 0x10000), {20, 1000});
    EXPECT_EQ(host.receive(13), kAwusOk);
    host.send(second + Bytes(data.begin() + 0x10000, data.end()));
    EXPECT_EQ(host.receive(13), kAwusOk);
    EXPECT_EQ(d.read_area(0x7F01, 0x100, data.size()), data);

    // The verification answer of that tag: valid flag and the add-sum of the series.
    host.send(hex({0x0D, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x7F, 0, 0, 'A', 'W', 'U', 'C'}));
    Bytes answer = host.receive(12);
    ASSERT_THAT(answer, SizeIs(12));
    EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16 | std::uint32_t(answer[3]) << 24, 0x6A617603u);
    EXPECT_EQ(answer[8] | answer[9] << 8 | answer[10] << 16 | std::uint32_t(answer[11]) << 24, naive_add_sum(data));
    EXPECT_EQ(host.receive(13), kAwusOk);
    EXPECT_THAT(d.violations(), IsEmpty());
}

TEST(SimConformance, ReportsViolations) {
    SimDevice d({.mode = 1});
    Host host{d};
    Bytes bad = awuc(0x12, 16);
    bad[15] = 0;  // not the low length byte
    host.send(bad + hex({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_THAT(d.violations(), SizeIs(1));
    d.clear_records();
    host.receive(13);
    Bytes nothing(4);
    EXPECT_EQ(d.host_in(host.generation, nothing.data(), 4).status, Transfer::Status::Timeout);
    EXPECT_THAT(d.violations(), SizeIs(1));
    d.clear_records();
    host.send(hex({0x06, 0x02, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'A', 'W', 'U', 'C'}) + Bytes(4, 0));
    EXPECT_THAT(d.violations(), SizeIs(1));  // FES in FEL mode
}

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
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 30, std::uint64_t{3} << 30, four_gib - ones.size()}) store.write(at, ones);
    EXPECT_EQ(store.add_sum(0, four_gib), static_cast<std::uint32_t>(4 * (SparseStore::kBlock / 4) * 0x01010101u));
    Bytes odd = hex({9, 8, 7, 6, 5});
    store.write(four_gib + 3, odd);
    EXPECT_EQ(store.read(four_gib + 2, 7), hex({0, 9, 8, 7, 6, 5, 0}));
    EXPECT_EQ(store.add_sum(four_gib + 3, 5), naive_add_sum(odd));
    EXPECT_EQ(store.add_sum(1, 6), naive_add_sum(hex({1, 1, 1, 1, 1, 1})));

    SparseStore disk;
    Bytes sector0 = hex({0x55, 0xAA});
    disk.write(0, sector0);
    disk.write(3ull << 30, odd);
    auto path = std::filesystem::temp_directory_path() / "sim-dump-test.img";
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
    std::filesystem::remove(path);
    EXPECT_EQ(head, sector0);
    EXPECT_EQ(far, odd);
}

}  // namespace
