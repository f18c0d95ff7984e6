#include "sim_bus.hpp"

namespace quorvane::sim {

struct SimBus::Impl {
    std::vector<std::unique_ptr<SimDevice>> devices;
};

SimBus::SimBus() : impl_(std::make_unique<Impl>()) {}
SimBus::~SimBus() = default;
SimDevice& SimBus::add_device(DeviceConfig config) {
    impl_->devices.push_back(std::make_unique<SimDevice>(std::move(config)));
    return *impl_->devices.back();
}
void SimBus::add_foreign_device(std::uint16_t, std::uint16_t, std::uint8_t, std::uint8_t) {}
void SimBus::set_device_list_failure(bool) {}
void SimBus::set_init_failure(bool) {}
void SimBus::set_descriptor_failure(std::size_t, bool) {}
std::vector<SimDevice*> SimBus::devices() const {
    std::vector<SimDevice*> out;
    for (auto& d : impl_->devices) out.push_back(d.get());
    return out;
}
SimDevice& SimBus::device(std::size_t index) const { return *impl_->devices.at(index); }
std::vector<ConnectionSpan> SimBus::timelines() const { return {}; }
bool SimBus::connections_overlapped() const { return false; }
std::vector<std::string> SimBus::violations() const { return {}; }

}  // namespace quorvane::sim
