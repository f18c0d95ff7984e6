// The client's one error type. Every failure of the library is an AdbClientError
// whose kind says which of the fixed variants it is and whose text is that
// variant's display text with its carried values filled in.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnbridge {

enum class AdbErrorKind : std::uint8_t {
    Io,
    ShellV2Parse,
    RequestFailed,
    UnknownResponseType,
    WrongResponseCommand,
    UnknownDeviceState,
    Utf8,
    FromUtf8,
    AddressParse,
    ExpressionBuild,
    LineMissingField,
    IntegerParse,
    Conversion,
    IntegerConversion,
    ShellNotSupported,
    DeviceNotFound,
    DeviceNotPaired,
    RemountFailed,
    ImageFailure,
    FramebufferConversion,
    FramebufferVersion,
    NoHomeDirectory,
    UsbDeviceMissing,
    NoUsbDescriptor,
    InvalidIntegrity,
    Base64Decode,
    Base64Encode,
    RsaKey,
    SliceToArray,
    WrongFileExtension,
    Pkcs8Key,
    CertificateGeneration,
    Tls,
    PemRead,
    LockPoisoned,
    UpgradeFailed,
    ChannelSend,
    UnknownTransport,
    UnknownFileMode,
};

inline constexpr std::size_t kAdbErrorKindCount = 39;

// What an Io error is about; callers end streams on some kinds and fail on others.
enum class IoKind : std::uint8_t {
    Os,             // a system call failed; os_code() holds errno
    NotConnected,   // the link holds no socket
    UnexpectedEof,  // the stream ended inside an exact read
    WriteZero,      // the stream took no more bytes
    InvalidData,
    BrokenPipe,
    TimedOut,       // the link's I/O time-out passed without a byte
    Other,
};

class AdbClientError : public std::exception {
public:
    // A variant with its carried values, written in order into the variant's text.
    static AdbClientError of(AdbErrorKind kind, std::initializer_list<std::string_view> values = {});

    static AdbClientError io(IoKind io_kind, std::string text);
    static AdbClientError os(int code);  // "{message} (os error {code})"
    static AdbClientError not_connected() { return io(IoKind::NotConnected, "not connected"); }
    static AdbClientError unexpected_eof() { return io(IoKind::UnexpectedEof, "failed to fill whole buffer"); }

    AdbErrorKind kind() const { return kind_; }
    IoKind io_kind() const { return io_kind_; }
    int os_code() const { return os_code_; }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    AdbClientError(AdbErrorKind kind, std::string text, IoKind io_kind = IoKind::Other, int os_code = 0)
        : kind_(kind), io_kind_(io_kind), os_code_(os_code), text_(std::move(text)) {}

    AdbErrorKind kind_;
    IoKind io_kind_;
    int os_code_;
    std::string text_;
};

// The display text of an error.
inline const std::string& client_error_text(const AdbClientError& e) { return e.text(); }

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace tarnbridge
