// Shared by the flashwire tests: wire blocks spelled out from the protocol tables,
// and a fixture that runs each test over both transports against simulated devices.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "flashwire/flashwire.hpp"
#include "sim_bus.hpp"

namespace wire {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// 32-byte USB request: "AWUC", tag 0, length, 3 zero bytes, low length byte, request.
inline Bytes awuc(std::uint8_t request, std::uint32_t length) {
    return cat({{'A', 'W', 'U', 'C'}, zeros(4), le32(length), zeros(3), {std::uint8_t(length), request}, zeros(15)});
}

// 13-byte status block as the simulated device sends it.
inline Bytes awus(std::uint8_t status = 0) { return cat({{'A', 'W', 'U', 'S'}, zeros(8), {status}}); }

// 16-byte FEL request.
inline Bytes fel_request(std::uint16_t command, std::uint32_t address, std::uint32_t length) {
    return cat({{std::uint8_t(command), std::uint8_t(command >> 8), 0, 0}, le32(address), le32(length), zeros(4)});
}

// 20-byte FES request.
inline Bytes fes_request(std::uint16_t command, const Bytes& params) {
    Bytes p = params;
    p.resize(12, 0);
    return cat({{std::uint8_t(command), std::uint8_t(command >> 8), 0, 0}, p, {'A', 'W', 'U', 'C'}});
}

inline Bytes fes_params(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return cat({le32(a), le32(b), le32(c)}); }

// What one FEL command costs on the wire, OUT side: the request in a write message,
// then the data message (if any), then the 8-byte status read.
inline Bytes fel_out(std::uint16_t command, std::uint32_t address, std::uint32_t length, const Bytes& data = {}) {
    Bytes out = cat({awuc(0x12, 16), fel_request(command, address, length)});
    if (command == 0x103) out = cat({out, awuc(0x11, length)});
    if (command == 0x101) out = cat({out, awuc(0x12, length), data});
    if (command == 0x001) out = cat({out, awuc(0x11, 32)});
    return cat({out, awuc(0x11, 8)});
}

inline Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = std::uint8_t(seed >> 16);
    }
    return b;
}

// Simulated devices on a fake bus; after each test no device may have seen a
// protocol violation.
class WireBase : public ::testing::Test {
protected:
    void use_transport(std::uint32_t setting) { ASSERT_EQ(set_usb_backend(setting), 0); }
    void TearDown() override {
        EXPECT_THAT(bus.violations(), ::testing::IsEmpty());
        set_usb_backend(0);
    }

    // Opens, claims and identifies the first device, then forgets the records so the
    // test sees only its own exchange.
    void connect(flashwire::DeviceConnection& c, quorvane::sim::SimDevice& d) {
        ASSERT_TRUE(c.open_first().ok());
        ASSERT_TRUE(c.claim().ok());
        ASSERT_TRUE(c.query_version().ok());
        d.clear_records();
    }

    quorvane::sim::SimBus bus;
};

// Each test runs once per transport setting: 1 libusb, 2 the vendor driver.
class WireTest : public WireBase, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void SetUp() override { use_transport(GetParam()); }
};

inline std::string transport_name(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return info.param == 1 ? "libusb" : "driver";
}

#define WIRE_BOTH_TRANSPORTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Transports, suite, ::testing::Values(1u, 2u), ::wire::transport_name)

}  // namespace wire
