// Records of the device commands and the hot-plug event.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/decode.hpp"
#include "bridge/json.hpp"

namespace quorvane::bridge {

// The rejection of every device and download command.
struct EfexError {
    std::int32_t code = 0;
    std::string name;
    std::string message;
};

// Written as an object tree whose keys come out sorted: code, message, name.
inline Json efex_error_to_json(const EfexError& e) {
    Json j = Json::object();
    j["code"] = e.code;
    j["name"] = e.name;
    j["message"] = e.message;
    return j;
}

struct EfexDeviceInfo {
    std::uint32_t chip_version = 0;
    std::string mode;
    std::string mode_str;
    std::uint8_t bus = 0;
    std::uint8_t port = 0;
};

inline void to_json(OrderedJson& j, const EfexDeviceInfo& d) {
    j = OrderedJson{{"chip_version", d.chip_version}, {"mode", d.mode}, {"mode_str", d.mode_str}, {"bus", d.bus}, {"port", d.port}};
}

// The device's 12-byte verification answer; valid when flag is kVerifyFlagValid.
struct VerifyResult {
    std::uint32_t flag = 0;
    std::int32_t fes_crc = 0;
    std::int32_t media_crc = 0;
};

inline constexpr std::uint32_t kVerifyFlagValid = 0x6A617603;

inline void to_json(OrderedJson& j, const VerifyResult& v) {
    j = OrderedJson{{"flag", v.flag}, {"fes_crc", v.fes_crc}, {"media_crc", v.media_crc}};
}

enum class UsbBackend : std::uint32_t { Auto = 0, Libusb = 1, Winusb = 2 };

inline constexpr std::array<std::string_view, 3> kUsbBackendNames = {"auto", "libusb", "winusb"};

// Any value other than 0 and 1 is written "winusb".
inline std::string_view usb_backend_text(std::uint32_t value) {
    return value == 0 ? "auto" : value == 1 ? "libusb" : "winusb";
}

inline UsbBackend decode_usb_backend(const Json& value) {
    return static_cast<UsbBackend>(decode_choice(value, kUsbBackendNames));
}

enum class HotplugEventKind { Arrived = 0, Left = 1 };

struct UsbHotplugEvent {
    HotplugEventKind event = HotplugEventKind::Arrived;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

inline void to_json(OrderedJson& j, const UsbHotplugEvent& e) {
    j = OrderedJson{{"event", e.event == HotplugEventKind::Arrived ? "arrived" : "left"},
                    {"vendor_id", e.vendor_id},
                    {"product_id", e.product_id}};
}

}  // namespace quorvane::bridge
