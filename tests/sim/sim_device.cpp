#include "sim_device.hpp"

namespace quorvane::sim {

struct SimDevice::State {};

SimDevice::SimDevice(DeviceConfig config) : config_(std::move(config)), state_(std::make_unique<State>()) {}
SimDevice::~SimDevice() = default;
std::uint8_t SimDevice::bus() const { return config_.bus; }
std::uint8_t SimDevice::port() const { return config_.port; }
std::uint16_t SimDevice::mode() const { return config_.mode; }
std::uint8_t SimDevice::address() const { return 1; }
bool SimDevice::present() const { return true; }
void SimDevice::write_memory(std::uint32_t, std::span<const std::uint8_t>) {}
std::vector<std::uint8_t> SimDevice::read_memory(std::uint32_t, std::size_t length) const { return std::vector<std::uint8_t>(length); }
std::uint32_t SimDevice::read_memory_word(std::uint32_t) const { return 0; }
void SimDevice::write_storage(std::uint64_t, std::span<const std::uint8_t>) {}
std::vector<std::uint8_t> SimDevice::read_storage(std::uint64_t, std::size_t length) const { return std::vector<std::uint8_t>(length); }
std::vector<std::uint8_t> SimDevice::read_area(std::uint32_t, std::uint64_t, std::size_t length) const { return std::vector<std::uint8_t>(length); }
bool SimDevice::dump_storage(const std::string&) const { return false; }
std::uint64_t SimDevice::storage_bytes_written() const { return 0; }
void SimDevice::add_fault(Fault) {}
void SimDevice::clear_faults() {}
void SimDevice::close_gate() {}
void SimDevice::open_gate() {}
bool SimDevice::wait_until_held(std::chrono::milliseconds) { return false; }
void SimDevice::set_throughput(std::uint64_t) {}
void SimDevice::set_verify_mismatch(bool) {}
void SimDevice::set_open_failure(bool) {}
void SimDevice::set_claim_failure(bool) {}
void SimDevice::set_exec_switch(std::uint32_t, std::uint16_t) {}
void SimDevice::set_tool_mode_switch(std::uint16_t) {}
void SimDevice::re_enumerate(std::uint16_t) {}
void SimDevice::vanish() {}
std::vector<TraceEntry> SimDevice::trace() const { return {}; }
std::vector<std::uint8_t> SimDevice::out_stream() const { return {}; }
std::vector<std::uint8_t> SimDevice::in_stream() const { return {}; }
std::vector<Request> SimDevice::requests() const { return {}; }
std::vector<std::string> SimDevice::violations() const { return {}; }
void SimDevice::clear_records() {}
std::uint64_t SimDevice::generation() const { return 0; }
Transfer SimDevice::host_out(std::uint64_t, const std::uint8_t*, std::size_t) { return {Transfer::Status::NoDevice, 0}; }
Transfer SimDevice::host_in(std::uint64_t, std::uint8_t*, std::size_t) { return {Transfer::Status::NoDevice, 0}; }
bool SimDevice::open_fails() const { return false; }
bool SimDevice::claim_fails() const { return false; }

std::uint32_t naive_add_sum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        sum += std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 | std::uint32_t(data[i + 2]) << 16 |
               std::uint32_t(data[i + 3]) << 24;
    }
    std::uint32_t tail = 0;
    for (std::size_t k = 0; i + k < data.size(); ++k) tail |= std::uint32_t(data[i + k]) << (8 * k);
    return sum + tail;
}

}  // namespace quorvane::sim
