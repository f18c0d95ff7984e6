// Error kinds, data-type tags, tool modes and the chip id text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flashwire/flashwire.hpp"

namespace {

using flashwire::DeviceErrorKind;
using flashwire::error_from_code;
using flashwire::error_name_and_message;
using flashwire::ErrorRecord;

// Each row is checked for its kind's code, the Unknown flag, and the name-and-message record.
// Codes -24 and -5 fall in gaps between defined codes, and 7 is positive. These become Unknown but
// keep their number in both code() and the message. INT32_MIN must print in full.
TEST(ErrorKinds, EveryCodeHasItsNameAndMessage) {
    const ErrorRecord table[] = {
        {-1, "InvalidParam", "Invalid parameter"},
        {-2, "NullPtr", "Null pointer error"},
        {-3, "Memory", "Memory allocation error"},
        {-4, "NotSupported", "Operation not supported"},
        {-10, "UsbInit", "USB initialization failed"},
        {-11, "UsbDeviceNotFound", "Device not found"},
        {-12, "UsbOpen", "Failed to open device"},
        {-13, "UsbTransfer", "USB transfer failed"},
        {-14, "UsbTimeout", "USB transfer timeout"},
        {-20, "Protocol", "Protocol error"},
        {-21, "InvalidResponse", "Invalid response from device"},
        {-22, "UnexpectedStatus", "Unexpected status code"},
        {-30, "InvalidState", "Invalid device state"},
        {-31, "InvalidDeviceMode", "Invalid device mode"},
        {-32, "OperationFailed", "Operation failed"},
        {-33, "DeviceBusy", "Device is busy"},
        {-34, "DeviceNotReady", "Device not ready"},
        {-40, "FlashAccess", "Flash access error"},
        {-41, "FlashSizeProbe", "Flash size probing failed"},
        {-42, "FlashSetOnOff", "Failed to set flash on/off"},
        {-50, "Verification", "Verification failed"},
        {-51, "CrcMismatch", "CRC mismatch error"},
        {-60, "FileOpen", "Failed to open file"},
        {-61, "FileRead", "Failed to read file"},
        {-62, "FileWrite", "Failed to write file"},
        {-63, "FileSize", "File size error"},
        // Codes without a kind of their own.
        {-24, "Unknown", "Unknown error: -24"},
        {-5, "Unknown", "Unknown error: -5"},
        {7, "Unknown", "Unknown error: 7"},
        {INT32_MIN, "Unknown", "Unknown error: -2147483648"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        DeviceErrorKind kind = error_from_code(row.code);
        EXPECT_EQ(kind.code(), row.code);
        EXPECT_EQ(kind.kind() == DeviceErrorKind::Kind::Unknown, row.name == "Unknown");
        EXPECT_EQ(error_name_and_message(kind), row);
    }
    // Checks the last named entry directly by its kind, beyond the row-by-row comparison.
    EXPECT_EQ(error_from_code(-63).kind(), DeviceErrorKind::Kind::FileSize);
}

// timeout_error is not part of the code table: it always builds -110 "Timeout" with the caller's
// text as the message.
TEST(ErrorKinds, TimeoutRecord) {
    EXPECT_EQ(flashwire::timeout_error("Scan device timeout"), (ErrorRecord{-110, "Timeout", "Scan device timeout"}));
}

// Tags are matched exactly. 0x7F05, 0x18000 (0x8000 with a higher bit set), 1 and 0xFFFFFFFF all
// map to index 0, the same as tag 0. Index 0 maps back only to tag 0, so the reverse is checked
// just for listed tags and tag 0. Under 0x8000 addresses are not counted in bytes; under 0x7F00
// they are.
TEST(Vocabularies, DataTypeTagsByExactMatch) {
    struct {
        std::uint32_t tag;
        std::uint8_t index;
    } cases[] = {{0, 0}, {0x7F00, 1}, {0x7F01, 2}, {0x7F02, 3}, {0x7F03, 4}, {0x7F04, 5}, {0x7F10, 6},
                 {0x7FF0, 7}, {0x8000, 8}, {0x7F05, 0}, {0x18000, 0}, {1, 0}, {0xFFFFFFFF, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(flashwire::fes_data_type_index(c.tag), c.index);
        if (c.index != 0 || c.tag == 0) {
            EXPECT_EQ(flashwire::fes_data_type_tag(c.index), c.tag);
        }
    }
    EXPECT_FALSE(flashwire::fes_tag_addresses_bytes(0x8000));
    EXPECT_TRUE(flashwire::fes_tag_addresses_bytes(0x7F00));
}

// 2..5 map to 1..4; 0, 1 and 6 map to 0. 0x100000002 also maps to 0. This shows the full 64-bit
// value is compared: cut to 32 bits, it would read 2 and give 1.
TEST(Vocabularies, ToolModeIndexes) {
    // The device receives index + 1: v for 1..5, normal (1) for anything else.
    struct {
        std::uint64_t value;
        std::uint8_t index;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 0}, {0x100000002ull, 0}};
    for (auto c : cases) EXPECT_EQ(flashwire::tool_mode_index(c.value), c.index) << c.value;
}

// The text stops at the first NUL. With no NUL it spans the whole answer, 129 bytes here. Text
// that is not valid UTF-8 gives an empty string, as does an answer of all 0xC3, where the last
// sequence is cut.
TEST(ChipId, TextEndsAtTheFirstNulAndStaysWithinTheAnswer) {
    struct {
        const char* name;
        std::vector<std::uint8_t> head;
        std::uint8_t fill;
        std::string text;
    } cases[] = {
        {"four letters", {'S', 'U', 'N', 'X'}, 0, "SUNX"},
        {"first byte NUL", {0, 'A', 'B'}, 0, ""},
        {"no NUL at all", {}, 'Q', std::string(129, 'Q')},
        {"invalid UTF-8", {'A', 0xC3, 0x28}, 0, ""},
        {"UTF-8 text", {0xC3, 0xA9, 't', 0xC3, 0xA9}, 0, "\xC3\xA9t\xC3\xA9"},
        {"cut multibyte at the end", {}, 0xC3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, FW_CHIPID_SIZE> answer;
        // The fill byte covers the whole answer, and then the head bytes overwrite its start.
        answer.fill(c.fill);
        std::copy(c.head.begin(), c.head.end(), answer.begin());
        EXPECT_EQ(flashwire::decode_chip_id(answer), c.text);
    }
}

}  // namespace
