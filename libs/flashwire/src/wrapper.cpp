// The typed wrapper: every core status other than 0 becomes a DeviceErrorKind.
#include <array>
#include <memory>

#include <fmt/format.h>

#include "flashwire/flashwire.hpp"

namespace flashwire {

namespace {

// Pairs a typed kind with the core's negative status code. The table groups the codes by tens: -1
// to -4 general, -10s USB, -20s protocol, -30s state, -40s flash, -50s verification and -60s
// files.
struct KindCode {
    DeviceErrorKind::Kind kind;
    std::int32_t code;
};

using K = DeviceErrorKind::Kind;
// error_from_code searches this table in order. A code listed twice would resolve to its first
// entry, and a code that is absent becomes Kind::Unknown but keeps its raw number.
constexpr std::array<KindCode, 26> kKinds = {{
    {K::InvalidParam, -1},      {K::NullPtr, -2},          {K::Memory, -3},           {K::NotSupported, -4},
    {K::UsbInit, -10},          {K::UsbDeviceNotFound, -11}, {K::UsbOpen, -12},       {K::UsbTransfer, -13},
    {K::UsbTimeout, -14},       {K::Protocol, -20},        {K::InvalidResponse, -21}, {K::UnexpectedStatus, -22},
    {K::InvalidState, -30},     {K::InvalidDeviceMode, -31}, {K::OperationFailed, -32}, {K::DeviceBusy, -33},
    {K::DeviceNotReady, -34},   {K::FlashAccess, -40},     {K::FlashSizeProbe, -41},  {K::FlashSetOnOff, -42},
    {K::Verification, -50},     {K::CrcMismatch, -51},     {K::FileOpen, -60},        {K::FileRead, -61},
    {K::FileWrite, -62},        {K::FileSize, -63},
}};

// Zero is success. Any other status, positive or negative, goes through error_from_code.
Result<void> check(int status) {
    if (status == 0) return {};
    return error_from_code(status);
}

// The value is returned only on status 0. On failure it is dropped, so whatever the core left in
// it is never seen.
template <typename T>
Result<T> check(int status, T value) {
    if (status == 0) return value;
    return error_from_code(status);
}

// Reads three little-endian 32-bit words at byte offsets 0, 4 and 8 (bytes 0 to 11), and
// reinterprets the last two as signed. Example: FF FF FF FF at offset 4 gives -1.
VerifyAnswer split_answer(const std::array<std::uint8_t, FW_VERIFY_ANSWER_SIZE>& a) {
    auto word = [&](int at) {
        // `<<` binds tighter than `|`, so each byte lands in its own 8-bit lane, with a[at] as the
        // least significant.
        return std::uint32_t(a[at]) | std::uint32_t(a[at + 1]) << 8 | std::uint32_t(a[at + 2]) << 16 |
               std::uint32_t(a[at + 3]) << 24;
    };
    return {word(0), static_cast<std::int32_t>(word(4)), static_cast<std::int32_t>(word(8))};
}

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        // Bytes below 0x80 are single-byte ASCII and need no further check.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // Lead byte 110xxxxx: one continuation byte follows and the lead keeps 5 payload bits.
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            // Lead byte 1110xxxx: two continuation bytes, 4 payload bits.
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            // Lead byte 11110xxx: three continuation bytes, 3 payload bits.
            n = 3;
            cp = c & 0x07;
        } else {
            // Continuation bytes (10xxxxxx) and 0xF8 to 0xFF cannot start a sequence.
            return false;
        }
        // The last continuation byte sits at index i + n and must be inside the string. Example:
        // size 2, i 0, n 2 gives 2 >= 2, so a three-byte sequence cut short is refused.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds 6 payload bits below the ones already gathered.
            cp = cp << 6 | (cc & 0x3F);
        }
        // The smallest code point each length may encode. Example: C0 80 decodes to 0 with n = 1,
        // which is below 0x80, so this overlong NUL is refused.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Example: F4 90 80 80 decodes to 0x110000, which is above the limit, so it is refused.
        // Code points D800 to DFFF are surrogates and are refused as well.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ errors

std::string_view DeviceErrorKind::name() const {
    // Unknown kinds carry a code that is not in the table, so the name is supplied here instead of
    // being looked up in the core.
    if (kind_ == Kind::Unknown) return "Unknown";
    return fw_error_name(code_);
}

std::string DeviceErrorKind::message() const {
    // The raw code goes into the text, for example "Unknown error: -99".
    if (kind_ == Kind::Unknown) return fmt::format("Unknown error: {}", code_);
    return fw_error_message(code_);
}

// Every code in the table is negative, so a positive status always comes back as Unknown.
DeviceErrorKind error_from_code(std::int32_t code) {
    for (const auto& k : kKinds) {
        if (k.code == code) return {k.kind, code};
    }
    return {K::Unknown, code};
}

// name() returns a view, so it is copied into the record.
ErrorRecord error_name_and_message(const DeviceErrorKind& kind) {
    return {kind.code(), std::string(kind.name()), kind.message()};
}

// -110 is not in kKinds, so error_from_code(-110) would give Unknown, not this record.
ErrorRecord timeout_error(std::string message) { return {-110, "Timeout", std::move(message)}; }

// ------------------------------------------------------------------ vocabularies

std::uint32_t fes_data_type_tag(std::uint8_t index) { return index < kFesDataTypeTags.size() ? kFesDataTypeTags[index] : 0; }

// Inverse of fes_data_type_tag. An unlisted tag also answers 0, so 0 cannot tell a miss from a
// match on the first tag.
std::uint8_t fes_data_type_index(std::uint32_t tag) {
    for (std::size_t i = 0; i < kFesDataTypeTags.size(); ++i) {
        if (kFesDataTypeTags[i] == tag) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

// Maps values 2 to 5 onto indices 1 to 4, and everything else onto 0. fes_tool_mode adds 1 back,
// so index 1 sends 2 to the core.
std::uint8_t tool_mode_index(std::uint64_t value) {
    return value >= 2 && value <= 5 ? static_cast<std::uint8_t>(value - 1) : 0;
}

// Keeps the bytes before the first NUL, or all of them when there is none. Text that is not strict
// UTF-8 becomes an empty string, so an invalid ID looks the same as an empty one.
std::string decode_chip_id(std::span<const std::uint8_t, FW_CHIPID_SIZE> answer) {
    std::size_t length = 0;
    while (length < answer.size() && answer[length] != 0) ++length;
    std::string text(reinterpret_cast<const char*>(answer.data()), length);
    return valid_utf8(text) ? text : std::string();
}

// ------------------------------------------------------------------ connection

DeviceConnection::DeviceConnection() = default;

// Closes the core context on destruction and discards the status that close() would return.
DeviceConnection::~DeviceConnection() { usb_close(&ctx_); }

Result<void> DeviceConnection::open_first() { return check(usb_open_first(&ctx_)); }

Result<void> DeviceConnection::open_at(std::uint8_t bus, std::uint8_t port) { return check(usb_open_at(&ctx_, bus, port)); }

Result<void> DeviceConnection::claim() { return check(usb_claim(&ctx_)); }

Result<void> DeviceConnection::query_version() { return check(fel_query_version(&ctx_)); }

int DeviceConnection::close() { return usb_close(&ctx_); }

std::uint16_t DeviceConnection::device_mode() const { return get_device_mode(&ctx_); }

std::string_view DeviceConnection::device_mode_name() const { return get_device_mode_name(&ctx_); }

std::uint32_t DeviceConnection::chip_version() const { return get_chip_version(&ctx_); }

std::uint32_t DeviceConnection::scratch_address() const { return get_scratch_address(&ctx_); }

// The span views the context's own buffer and is valid only while this connection lives.
std::span<const std::uint8_t, FW_VERSION_REPLY_SIZE> DeviceConnection::version_reply() const {
    return std::span<const std::uint8_t, FW_VERSION_REPLY_SIZE>(ctx_.version_reply, FW_VERSION_REPLY_SIZE);
}

namespace {
// Lengths travel as i64 in the core; anything beyond that is refused, not wrapped.
constexpr bool fits_core(std::uint64_t length) { return length <= static_cast<std::uint64_t>(INT64_MAX); }
// Returned before any core call when a length exceeds INT64_MAX. It has the kind and code of an
// invalid parameter, so callers see it as an ordinary InvalidParam.
const DeviceErrorKind kTooLong{DeviceErrorKind::Kind::InvalidParam, FW_ERROR_INVALID_PARAM};
}  // namespace

Result<void> DeviceConnection::fel_exec(std::uint32_t address) { return check(::fel_exec(&ctx_, address)); }

Result<void> DeviceConnection::fel_read(std::uint32_t address, std::uint8_t* buffer, std::uint64_t length) {
    // The check runs before the cast. For example, 2^63 would otherwise turn negative as int64.
    if (!fits_core(length)) return kTooLong;
    return check(::fel_read(&ctx_, address, buffer, static_cast<std::int64_t>(length)));
}

Result<void> DeviceConnection::fel_write(std::uint32_t address, const std::uint8_t* data, std::uint64_t length) {
    if (!fits_core(length)) return kTooLong;
    return check(::fel_write(&ctx_, address, data, static_cast<std::int64_t>(length)));
}

Result<void> DeviceConnection::fes_down(const std::uint8_t* data, std::uint64_t length, std::uint32_t address,
                                        std::uint8_t tag_index) {
    if (!fits_core(length)) return kTooLong;
    // The tag index becomes a tag here; an index past the table sends tag 0.
    return check(::fes_down(&ctx_, data, static_cast<std::int64_t>(length), address, fes_data_type_tag(tag_index)));
}

Result<void> DeviceConnection::fes_up(std::uint8_t* buffer, std::uint64_t length, std::uint32_t address,
                                      std::uint8_t tag_index) {
    if (!fits_core(length)) return kTooLong;
    return check(::fes_up(&ctx_, buffer, static_cast<std::int64_t>(length), address, fes_data_type_tag(tag_index)));
}

Result<void> DeviceConnection::fes_transfer(int direction, std::uint16_t command, std::span<const std::uint8_t> params,
                                            std::uint8_t* data, std::uint64_t length) {
    // Only the data length is checked; the size of the params span is cast directly.
    if (!fits_core(length)) return kTooLong;
    return check(::fes_transfer(&ctx_, direction, command, params.data(), static_cast<std::int64_t>(params.size()), data,
                                static_cast<std::int64_t>(length)));
}

// v starts at 0 and check returns it only on status 0.
Result<std::uint32_t> DeviceConnection::fes_query_storage() {
    std::uint32_t v = 0;
    int rc = ::fes_query_storage(&ctx_, &v);
    return check(rc, v);
}

Result<std::uint32_t> DeviceConnection::fes_query_secure() {
    std::uint32_t v = 0;
    int rc = ::fes_query_secure(&ctx_, &v);
    return check(rc, v);
}

Result<std::uint32_t> DeviceConnection::fes_probe_flash_size() {
    std::uint32_t v = 0;
    int rc = ::fes_probe_flash_size(&ctx_, &v);
    return check(rc, v);
}

Result<void> DeviceConnection::fes_flash_set_onoff(std::uint32_t storage_type, bool on) {
    return check(::fes_flash_set_onoff(&ctx_, storage_type, on));
}

Result<void> DeviceConnection::fes_tool_mode(std::uint8_t tool_index, std::uint8_t next_index) {
    // Both indices go up by one for the core; an index of 255 wraps to 0 in the cast.
    return check(::fes_tool_mode(&ctx_, static_cast<std::uint8_t>(tool_index + 1), static_cast<std::uint8_t>(next_index + 1)));
}

Result<VerifyAnswer> DeviceConnection::fes_verify_value(std::uint32_t address, std::uint64_t size) {
    // Zeroed first, because split_answer runs even on failure, before check discards its result.
    std::array<std::uint8_t, FW_VERIFY_ANSWER_SIZE> a{};
    int rc = ::fes_verify_value(&ctx_, address, size, a.data());
    return check(rc, split_answer(a));
}

Result<VerifyAnswer> DeviceConnection::fes_verify_status(std::uint32_t tag) {
    std::array<std::uint8_t, FW_VERIFY_ANSWER_SIZE> a{};
    int rc = ::fes_verify_status(&ctx_, tag, a.data());
    return check(rc, split_answer(a));
}

Result<VerifyAnswer> DeviceConnection::fes_verify_uboot_blk(std::uint32_t tag) {
    std::array<std::uint8_t, FW_VERIFY_ANSWER_SIZE> a{};
    int rc = ::fes_verify_uboot_blk(&ctx_, tag, a.data());
    return check(rc, split_answer(a));
}

Result<std::string> DeviceConnection::fes_get_chipid() {
    std::array<std::uint8_t, FW_CHIPID_SIZE> a{};
    int rc = ::fes_get_chipid(&ctx_, a.data());
    // The status is checked before decoding, so a failed call never decodes the buffer.
    if (rc != 0) return error_from_code(rc);
    return decode_chip_id(a);
}

Result<std::uint32_t> DeviceConnection::payloads_readl(std::uint32_t address) {
    std::uint32_t v = 0;
    int rc = ::payloads_readl(&ctx_, address, &v);
    return check(rc, v);
}

// The value comes first and the address second, the reverse of payloads_readl's argument order.
Result<void> DeviceConnection::payloads_writel(std::uint32_t value, std::uint32_t address) {
    return check(::payloads_writel(&ctx_, value, address));
}

Result<std::vector<ScanEntry>> DeviceConnection::scan() {
    DeviceListEntry* list = nullptr;
    std::size_t count = 0;
    int rc = usb_scan(&list, &count);
    // The list is owned before the status check, so fw_free runs on every path, including when a
    // list was allocated and the call then failed.
    std::unique_ptr<DeviceListEntry, void (*)(void*)> owned(list, fw_free);
    if (rc != 0) return error_from_code(rc);
    std::vector<ScanEntry> entries;
    // A null list with a nonzero count yields no entries.
    for (std::size_t i = 0; list && i < count; ++i) {
        entries.push_back({list[i].vendor_id, list[i].product_id, list[i].bus, list[i].port});
    }
    return entries;
}

// This call and the two below pass no context, so they act on settings outside this connection.
Result<void> DeviceConnection::set_usb_backend(std::uint8_t value) { return check(::set_usb_backend(value)); }

std::uint32_t DeviceConnection::usb_backend() { return get_usb_backend(); }

Result<void> DeviceConnection::payloads_init(std::uint8_t arch_id) { return check(::payloads_init(arch_id)); }

}  // namespace flashwire
