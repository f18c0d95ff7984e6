// The typed face of the flashwire core: one DeviceConnection per device connection,
// every failure a DeviceErrorKind, plus the data-type tags and tool modes that
// commands translate before calling the device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "flashwire/flashwire.h"

namespace flashwire {

// ------------------------------------------------------------------ errors

// One library status code turned into a named kind; Unknown carries any other code.
class DeviceErrorKind {
public:
    enum class Kind {
        InvalidParam,
        NullPtr,
        Memory,
        NotSupported,
        UsbInit,
        UsbDeviceNotFound,
        UsbOpen,
        UsbTransfer,
        UsbTimeout,
        Protocol,
        InvalidResponse,
        UnexpectedStatus,
        InvalidState,
        InvalidDeviceMode,
        OperationFailed,
        DeviceBusy,
        DeviceNotReady,
        FlashAccess,
        FlashSizeProbe,
        FlashSetOnOff,
        Verification,
        CrcMismatch,
        FileOpen,
        FileRead,
        FileWrite,
        FileSize,
        Unknown,
    };

    constexpr DeviceErrorKind(Kind kind, std::int32_t code) : kind_(kind), code_(code) {}

    Kind kind() const { return kind_; }
    // The kind's code; for Unknown, the code it carries.
    std::int32_t code() const { return code_; }
    // "InvalidParam", ..., "Unknown".
    std::string_view name() const;
    // "Invalid parameter", ..., "Unknown error: -24".
    std::string message() const;

    friend bool operator==(const DeviceErrorKind&, const DeviceErrorKind&) = default;

private:
    Kind kind_;
    std::int32_t code_;
};

// Only ever called with a non-zero code.
DeviceErrorKind error_from_code(std::int32_t code);

// The fields of the error record that device and download commands answer with
// (the bridge's EfexError has the same three).
struct ErrorRecord {
    std::int32_t code = 0;
    std::string name;
    std::string message;
    friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

ErrorRecord error_name_and_message(const DeviceErrorKind& kind);
// {-110, "Timeout", message}: the answer of a device command whose timer fired.
ErrorRecord timeout_error(std::string message);

// Value or DeviceErrorKind.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(DeviceErrorKind error) : v_(error) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const DeviceErrorKind& error() const { return std::get<1>(v_); }

private:
    std::variant<T, DeviceErrorKind> v_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(DeviceErrorKind error) : error_(error), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const DeviceErrorKind& error() const { return error_; }

private:
    DeviceErrorKind error_{DeviceErrorKind::Kind::Unknown, 0};
    bool ok_ = true;
};

// ------------------------------------------------------------------ vocabularies

// FES data-type tags by the index the wrapper takes.
enum class FesDataType : std::uint8_t { None = 0, Dram, Mbr, Boot1, Boot0, Erase, FullImgSize, Ext4Ubifs, Flash };

inline constexpr std::array<std::uint32_t, 9> kFesDataTypeTags = {0x0000, 0x7F00, 0x7F01, 0x7F02, 0x7F03,
                                                                  0x7F04, 0x7F10, 0x7FF0, 0x8000};
inline constexpr std::array<std::string_view, 9> kFesDataTypeNames = {
    "none", "dram", "mbr", "boot1", "boot0", "erase", "full_img_size", "ext4_ubifs", "flash"};

// The tag sent for an index 0..8.
std::uint32_t fes_data_type_tag(std::uint8_t index);
// The index of a tag by exact match; any other number gives 0 (tag none).
std::uint8_t fes_data_type_index(std::uint32_t tag);
// Whether a tag addresses bytes (low 15 bits non-zero) rather than 512-byte sectors.
constexpr bool fes_tag_addresses_bytes(std::uint32_t tag) { return (tag & 0x7FFF) != 0; }

// Tool and next modes; the device receives index + 1.
enum class ToolMode : std::uint8_t { Normal = 1, Reboot = 2, Poweroff = 3, Reupdate = 4, Boot = 5 };
inline constexpr std::array<std::string_view, 5> kToolModeNames = {"normal", "reboot", "poweroff", "reupdate", "boot"};
// A requested mode value v to the wrapper's index: v - 1 for 2..5, else 0 (normal).
std::uint8_t tool_mode_index(std::uint64_t value);

// The chip id text: the bytes before the first NUL (all 129 when there is none),
// decoded as UTF-8; invalid UTF-8 gives the empty text.
std::string decode_chip_id(std::span<const std::uint8_t, FW_CHIPID_SIZE> answer);

// The device's 12-byte verification answer.
struct VerifyAnswer {
    std::uint32_t flag = 0;
    std::int32_t fes_crc = 0;
    std::int32_t media_crc = 0;
};
inline constexpr std::uint32_t kVerifyFlagValid = 0x6A617603;

struct ScanEntry {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint8_t bus = 0;
    std::uint8_t port = 0;
};

// ------------------------------------------------------------------ connection

// Owns one DeviceContext. The owner calls close() once on every path; the destructor
// closes a connection that was left open.
class DeviceConnection {
public:
    DeviceConnection();
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    Result<void> open_first();
    Result<void> open_at(std::uint8_t bus, std::uint8_t port);
    Result<void> claim();
    Result<void> query_version();
    // The core status, unconverted.
    int close();

    std::uint16_t device_mode() const;
    std::string_view device_mode_name() const;
    std::uint32_t chip_version() const;
    std::uint32_t scratch_address() const;
    std::span<const std::uint8_t, FW_VERSION_REPLY_SIZE> version_reply() const;

    Result<void> fel_exec(std::uint32_t address);
    Result<void> fel_read(std::uint32_t address, std::uint8_t* buffer, std::uint64_t length);
    Result<void> fel_write(std::uint32_t address, const std::uint8_t* data, std::uint64_t length);

    // The index (0..8) selects the tag.
    Result<void> fes_down(const std::uint8_t* data, std::uint64_t length, std::uint32_t address, std::uint8_t tag_index);
    Result<void> fes_up(std::uint8_t* buffer, std::uint64_t length, std::uint32_t address, std::uint8_t tag_index);
    // One FES transaction (FW_FES_DIR_SEND / RECV / NONE), for writers that chunk themselves.
    Result<void> fes_transfer(int direction, std::uint16_t command, std::span<const std::uint8_t> params,
                              std::uint8_t* data, std::uint64_t length);
    Result<std::uint32_t> fes_query_storage();
    Result<std::uint32_t> fes_query_secure();
    Result<std::uint32_t> fes_probe_flash_size();
    Result<void> fes_flash_set_onoff(std::uint32_t storage_type, bool on);
    // Sends index + 1 for each (8-bit arithmetic).
    Result<void> fes_tool_mode(std::uint8_t tool_index, std::uint8_t next_index);
    Result<VerifyAnswer> fes_verify_value(std::uint32_t address, std::uint64_t size);
    Result<VerifyAnswer> fes_verify_status(std::uint32_t tag);
    Result<VerifyAnswer> fes_verify_uboot_blk(std::uint32_t tag);
    Result<std::string> fes_get_chipid();

    Result<std::uint32_t> payloads_readl(std::uint32_t address);
    Result<void> payloads_writel(std::uint32_t value, std::uint32_t address);

    // Need no connection.
    static Result<std::vector<ScanEntry>> scan();
    static Result<void> set_usb_backend(std::uint8_t value);
    static std::uint32_t usb_backend();
    static Result<void> payloads_init(std::uint8_t arch_id);

    DeviceContext* context() { return &ctx_; }

private:
    DeviceContext ctx_{};
};

}  // namespace flashwire
