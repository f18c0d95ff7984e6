/*
 * Implements the EFEX command handlers that the bridge calls. Each handler takes its arguments
 * from the invocation and, for device work, wraps a DeviceConnection operation in
 * run_timed_device_job with a time-out and a time-out message. answer then turns the resulting
 * Outcome into a Reply: a rejection on failure, otherwise an encoded value. Reads go through
 * reading, which checks the length and fills a fresh buffer inside the job; bytes_reply then
 * renders that buffer as JSON. Selection, handles and time-out settings only forward to the shared
 * state functions, and the scan takes the device lock itself.
 */
#include "efex/commands.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <flashwire/flashwire.hpp>

#include "bridge/records/device.hpp"
#include "efex/device.hpp"
#include "efex/state.hpp"

namespace quorvane::efex {
namespace {

using flashwire::DeviceConnection;

// The time-out of the scan, the mode queries, exec and the payload accesses.
constexpr std::uint64_t kFixedTimeoutSecs = 1;

// The most one read answers: the whole 32-bit address space. Longer reads are refused
// before any buffer is made.
constexpr std::uint64_t kMaxReadLength = std::uint64_t{1} << 32;

// The library takes a missing buffer for a caller's fault; an empty transfer must
// still reach its own length check, so empty buffers point here.
std::uint8_t empty_buffer[1];

std::string_view short_mode_name(std::uint16_t mode) {
    // The mode number indexes this table directly. For example, 1 gives "fel", and any value of 5
    // or more gives "unknown".
    static constexpr std::array<std::string_view, 5> names = {"null", "fel", "srv", "update_cool", "update_hot"};
    return mode < names.size() ? names[mode] : "unknown";
}

// A JSON array of the bytes, written straight into the answer text.
std::string bytes_json(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Four characters per byte covers three digits plus a comma, and two more cover the brackets,
    // so the buffer never regrows.
    text.reserve(bytes.size() * 4 + 2);
    text.push_back('[');
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text.push_back(',');
        const unsigned v = bytes[i];
        std::size_t n = 0;
        // The digits are written without leading zeros. For example, 205 gives '2', then 205 / 10
        // % 10 = 0 gives '0', then '5'; 7 gives only '7'.
        if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
        digits[n++] = static_cast<char>('0' + v % 10);
        text.append(digits, n);
    }
    text.push_back(']');
    return text;
}

bridge::Reply reject(const EfexError& error) { return bridge::Reply::error_value(bridge::efex_error_to_json(error)); }

// The answer text is built after the job, from its bytes, and takes about four times
// their size: when that cannot be had, the command answers as a failed job does.
bridge::Reply bytes_reply(const std::vector<std::uint8_t>& bytes) {
    try {
        return bridge::Reply::raw_value(bytes_json(bytes));
    } catch (const std::bad_alloc& e) {
        return reject(task_error(fmt::format("the answer of {} bytes could not be built: {}", bytes.size(), e.what())));
    }
}

bridge::Reply verify_reply(const flashwire::VerifyAnswer& a) {
    // The three verify fields are passed on in the order flag, FES CRC, media CRC.
    return bridge::Reply::value(bridge::VerifyResult{a.flag, a.fes_crc, a.media_crc});
}

template <class T, class Encode>
bridge::Reply answer(const Outcome<T>& outcome, Encode encode) {
    // encode is reached only on success, so encoders never see a failed outcome.
    if (!outcome.ok()) return reject(outcome.error());
    return encode(outcome.value());
}

template <class T>
bridge::Reply answer(const Outcome<T>& outcome) {
    return answer(outcome, [](const T& value) {
        // A job that returns Done has nothing to report, so it answers null; every other type goes
        // through the bridge's value encoding.
        if constexpr (std::is_same_v<T, Done>) {
            return bridge::Reply::null();
        } else {
            return bridge::Reply::value(value);
        }
    });
}

// A zero-filled buffer of `length` bytes, or the refusal of a length no address space holds.
Outcome<std::vector<std::uint8_t>> read_buffer(std::uint64_t length) {
    // A length of exactly 2^32 is still allowed, since the comparison is strict.
    if (length > kMaxReadLength) {
        return EfexError{-1, "InvalidParam",
                         fmt::format("Length {} is too large: at most {} bytes can be read at once", length, kMaxReadLength)};
    }
    // The buffer is value-initialised, so any bytes the device does not fill read as zero.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(length));
}

// The returned pointer is valid only while the vector lives and is not resized.
std::uint8_t* data_or_empty(std::vector<std::uint8_t>& bytes) { return bytes.empty() ? empty_buffer : bytes.data(); }

// The device operation that fills a fresh buffer of `length` bytes through `fill`.
template <class Fill>
auto reading(std::uint64_t length, Fill fill) {
    // length and fill are captured by value, so both the length check and the allocation happen
    // when the job runs, not when the handler builds it.
    return [=](DeviceConnection& c) -> Outcome<std::vector<std::uint8_t>> {
        auto buffer = read_buffer(length);
        // A refused length returns before the device is touched.
        if (!buffer.ok()) return buffer;
        auto filled = lift(fill(c, data_or_empty(buffer.value())));
        // When the device call fails its error is returned and the partly filled buffer is
        // dropped.
        if (!filled.ok()) return filled.error();
        return buffer;
    };
}

Outcome<std::vector<bridge::EfexDeviceInfo>> scan_job() {
    // The device lock is held for the whole scan, including each open and version query.
    std::lock_guard lock(device_lock());
    auto entries = DeviceConnection::scan();
    if (!entries) return to_efex_error(entries.error());
    std::vector<bridge::EfexDeviceInfo> devices;
    for (const auto& entry : entries.value()) {
        DeviceConnection connection;
        auto step = connection.open_at(entry.bus, entry.port);
        // Each step runs only if the one before it succeeded, and the first failure carries its
        // error out of the chain.
        if (step) step = connection.claim();
        if (step) step = connection.query_version();
        // One device that cannot be opened, claimed or queried fails the whole scan, and the
        // devices already gathered are discarded.
        if (!step) {
            connection.close();
            return to_efex_error(step.error());
        }
        // The mode is reported twice: as the short name from this file's table and as the
        // library's own name.
        devices.push_back(bridge::EfexDeviceInfo{connection.chip_version(),
                                                 std::string(short_mode_name(connection.device_mode())),
                                                 std::string(connection.device_mode_name()), entry.bus, entry.port});
        // Each connection is closed once its details are copied, so the scan leaves no device
        // open.
        connection.close();
    }
    return devices;
}

}  // namespace

bridge::Reply efex_scan_devices(const bridge::Invocation&) {
    // The scan uses run_timed instead of a device job because scan_job opens its own connection
    // for each entry.
    return answer(run_timed(kFixedTimeoutSecs, "Scan device timeout", scan_job));
}

bridge::Reply efex_get_device_mode(const bridge::Invocation&) {
    return answer(run_timed_device_job(kFixedTimeoutSecs, "Get device mode timeout", [](DeviceConnection& c) {
        return Outcome<std::string>(std::string(short_mode_name(c.device_mode())));
    }));
}

bridge::Reply efex_get_device_mode_str(const bridge::Invocation&) {
    return answer(run_timed_device_job(kFixedTimeoutSecs, "Get device mode string timeout", [](DeviceConnection& c) {
        return Outcome<std::string>(std::string(c.device_mode_name()));
    }));
}

bridge::Reply efex_get_selected_device(const bridge::Invocation&) {
    const auto selected = get_selected_device();
    if (!selected) return bridge::Reply::null();
    // The selection is answered as a two-element array, bus first.
    return bridge::Reply::value(std::array<std::uint8_t, 2>{selected->bus, selected->port});
}

bridge::Reply efex_select_device(const bridge::Invocation& inv) {
    const auto bus = bridge::arg_u8(inv, "bus");
    const auto port = bridge::arg_u8(inv, "port");
    // Only the numbers are stored. No device is opened or checked here.
    set_selected_device(bus, port);
    return bridge::Reply::null();
}

bridge::Reply efex_clear_selected_device(const bridge::Invocation&) {
    clear_selected_device();
    return bridge::Reply::null();
}

bridge::Reply efex_open_device(const bridge::Invocation&) { return bridge::Reply::value(allocate_handle()); }

bridge::Reply efex_close_device(const bridge::Invocation& inv) {
    release_handle(bridge::arg_u32(inv, "handle"));
    return bridge::Reply::null();
}

bridge::Reply efex_set_usb_backend(const bridge::Invocation& inv) {
    const auto backend = bridge::decode_arg(inv, "backend", bridge::decode_usb_backend);
    // The decoded backend is passed to the library as its one-byte number.
    return answer(lift(DeviceConnection::set_usb_backend(static_cast<std::uint8_t>(backend))));
}

bridge::Reply efex_get_usb_backend(const bridge::Invocation&) {
    return bridge::Reply::value(std::string(bridge::usb_backend_text(DeviceConnection::usb_backend())));
}

bridge::Reply efex_set_fel_timeout(const bridge::Invocation& inv) {
    // The value is read each time a FEL read or write handler runs, so it affects only jobs
    // started afterwards. exec keeps its fixed time-out.
    set_fel_timeout_secs(bridge::arg_u64(inv, "timeoutSecs"));
    return bridge::Reply::null();
}

bridge::Reply efex_set_fes_timeout(const bridge::Invocation& inv) {
    set_fes_timeout_secs(bridge::arg_u64(inv, "timeoutSecs"));
    return bridge::Reply::null();
}

bridge::Reply efex_payloads_init(const bridge::Invocation& inv) {
    const auto arch = bridge::arg_text(inv, "arch");
    static constexpr std::array<std::string_view, 3> arches = {"arm32", "aarch64", "riscv"};
    // The matching position is the architecture number the library receives: arm32 is 0, aarch64
    // is 1 and riscv is 2. The match is exact and case-sensitive.
    for (std::uint8_t id = 0; id < arches.size(); ++id) {
        if (arch == arches[id]) return answer(lift(DeviceConnection::payloads_init(id)));
    }
    return reject(EfexError{-1, "InvalidParam", fmt::format("Unknown architecture: {}", arch)});
}

// ------------------------------------------------------------------ FEL memory and payloads

bridge::Reply efex_fel_read(const bridge::Invocation& inv) {
    const auto addr = bridge::arg_u32(inv, "addr");
    const auto len = bridge::arg_size(inv, "len");
    // The FEL time-out is read now, at invocation, and the bytes are returned as a JSON array by
    // bytes_reply.
    return answer(run_timed_device_job(fel_timeout_secs(), "Read memory timeout",
                                       reading(len, [=](DeviceConnection& c, std::uint8_t* buffer) {
                                           return c.fel_read(addr, buffer, len);
                                       })),
                  bytes_reply);
}

bridge::Reply efex_fel_write(const bridge::Invocation& inv) {
    const auto addr = bridge::arg_u32(inv, "addr");
    auto data = bridge::arg_bytes(inv, "data");
    return answer(run_timed_device_job(fel_timeout_secs(), "Write memory timeout",
                                       [=, data = std::move(data)](DeviceConnection& c) mutable {
                                           return c.fel_write(addr, data_or_empty(data), data.size());
                                       }));
}

bridge::Reply efex_fel_exec(const bridge::Invocation& inv) {
    const auto addr = bridge::arg_u32(inv, "addr");
    return answer(run_timed_device_job(kFixedTimeoutSecs, "Execute jump timeout",
                                       [=](DeviceConnection& c) { return c.fel_exec(addr); }));
}

bridge::Reply efex_payloads_readl(const bridge::Invocation& inv) {
    const auto addr = bridge::arg_u32(inv, "addr");
    return answer(run_timed_device_job(kFixedTimeoutSecs, "Read register timeout",
                                       [=](DeviceConnection& c) { return c.payloads_readl(addr); }));
}

bridge::Reply efex_payloads_writel(const bridge::Invocation& inv) {
    const auto value = bridge::arg_u32(inv, "value");
    const auto addr = bridge::arg_u32(inv, "addr");
    return answer(run_timed_device_job(kFixedTimeoutSecs, "Write register timeout",
                                       [=](DeviceConnection& c) { return c.payloads_writel(value, addr); }));
}

// ------------------------------------------------------------------ FES queries and modes

bridge::Reply efex_fes_query_storage(const bridge::Invocation&) {
    // The FES queries use the FES time-out as it stands when the handler is called.
    return answer(run_timed_device_job(fes_timeout_secs(), "Query storage timeout",
                                       [](DeviceConnection& c) { return c.fes_query_storage(); }));
}

bridge::Reply efex_fes_query_secure(const bridge::Invocation&) {
    return answer(run_timed_device_job(fes_timeout_secs(), "Query secure status timeout",
                                       [](DeviceConnection& c) { return c.fes_query_secure(); }));
}

bridge::Reply efex_fes_probe_flash_size(const bridge::Invocation&) {
    return answer(run_timed_device_job(fes_timeout_secs(), "Probe flash size timeout",
                                       [](DeviceConnection& c) { return c.fes_probe_flash_size(); }));
}

bridge::Reply efex_fes_flash_set_onoff(const bridge::Invocation& inv) {
    const auto storage_type = bridge::arg_u32(inv, "storageType");
    const auto on = bridge::arg_bool(inv, "onOff");
    return answer(run_timed_device_job(fes_timeout_secs(), "Set flash on/off timeout",
                                       [=](DeviceConnection& c) { return c.fes_flash_set_onoff(storage_type, on); }));
}

bridge::Reply efex_fes_get_chipid(const bridge::Invocation&) {
    return answer(run_timed_device_job(fes_timeout_secs(), "Get chip ID timeout",
                                       [](DeviceConnection& c) { return c.fes_get_chipid(); }));
}

bridge::Reply efex_fes_tool_mode(const bridge::Invocation& inv) {
    // Both modes are converted to the library's mode indices before the job is built.
    const auto tool = flashwire::tool_mode_index(bridge::arg_u32(inv, "toolMode"));
    const auto next = flashwire::tool_mode_index(bridge::arg_u32(inv, "nextMode"));
    return answer(run_timed_device_job(fes_timeout_secs(), "Set tool mode timeout",
                                       [=](DeviceConnection& c) { return c.fes_tool_mode(tool, next); }));
}

// ------------------------------------------------------------------ FES transfers and verification

bridge::Reply efex_fes_down(const bridge::Invocation& inv) {
    auto buf = bridge::arg_bytes(inv, "buf");
    const auto addr = bridge::arg_u32(inv, "addr");
    const auto index = flashwire::fes_data_type_index(bridge::arg_u32(inv, "dataType"));
    return answer(run_timed_device_job(fes_timeout_secs(), "Download data timeout",
                                       [=, buf = std::move(buf)](DeviceConnection& c) mutable {
                                           // As with FEL writes, the buffer is owned by the job,
                                           // and an empty one still reaches the library's own
                                           // length check.
                                           return c.fes_down(data_or_empty(buf), buf.size(), addr, index);
                                       }));
}

bridge::Reply efex_fes_up(const bridge::Invocation& inv) {
    const auto len = bridge::arg_size(inv, "len");
    const auto addr = bridge::arg_u32(inv, "addr");
    const auto index = flashwire::fes_data_type_index(bridge::arg_u32(inv, "dataType"));
    return answer(run_timed_device_job(fes_timeout_secs(), "Upload data timeout",
                                       reading(len, [=](DeviceConnection& c, std::uint8_t* buffer) {
                                           return c.fes_up(buffer, len, addr, index);
                                       })),
                  bytes_reply);
}

bridge::Reply efex_fes_verify_value(const bridge::Invocation& inv) {
    const auto addr = bridge::arg_u32(inv, "addr");
    const auto size = bridge::arg_u64(inv, "size");
    // A successful answer carries the flag and both CRCs through verify_reply.
    return answer(run_timed_device_job(fes_timeout_secs(), "Verify data timeout",
                                       [=](DeviceConnection& c) { return c.fes_verify_value(addr, size); }),
                  verify_reply);
}

bridge::Reply efex_fes_verify_status(const bridge::Invocation& inv) {
    const auto tag = bridge::arg_u32(inv, "tag");
    return answer(run_timed_device_job(fes_timeout_secs(), "Verify status timeout",
                                       [=](DeviceConnection& c) { return c.fes_verify_status(tag); }),
                  verify_reply);
}

bridge::Reply efex_fes_verify_uboot_blk(const bridge::Invocation& inv) {
    const auto tag = bridge::arg_u32(inv, "tag");
    return answer(run_timed_device_job(fes_timeout_secs(), "Verify U-Boot block timeout",
                                       [=](DeviceConnection& c) { return c.fes_verify_uboot_blk(tag); }),
                  verify_reply);
}

}  // namespace quorvane::efex
