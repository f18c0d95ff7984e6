// A simulated board at USB ID 1F3A:EFE8, speaking FEL (boot ROM) and FES (flashing
// service) from the device's side. It is written from the protocol description and
// shares no code with flashwire: its own framing parser, its own add-sum.
//
// The device sees two byte streams, OUT (host to device) and IN (device to host);
// where the host cuts them into transfers does not matter. It keeps sparse 32-bit
// memory and sparse storage, answers every FEL and FES request, records the wire
// trace, the parsed requests and every protocol violation, and misbehaves on cue
// through fault knobs. SimBus (sim_bus.hpp) plugs devices into flashwire's fake
// libusb and driver tables.
//
// It boots as a board does:
// - a FEL exec of a program whose boot header ("eGON.BT0") names the exec address as
//   its run address starts the DRAM set-up: after `dram_delay` the DRAM parameter block
//   at the header's ret_addr reads as finished (or failed, or never changes: `dram`);
// - a FEL exec of U-Boot (its header at the exec address) with DRAM ready brings the
//   board back in FES mode once the exec's status has been read; a U-Boot whose work
//   mode is not USB_PRODUCT (0x10) boots normally: the board leaves the bus;
// - the FES tool-mode request takes its next mode, `next_mode_delay` after its answer:
//   normal keeps the board as it is, reboot and boot bring it back in FEL mode (a
//   simulated board has no system of its own to run), reupdate brings it back in FES
//   mode, poweroff takes it off the bus.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sparse_store.hpp"

namespace quorvane::sim {

inline constexpr std::uint16_t kVendorId = 0x1F3A;
inline constexpr std::uint16_t kProductId = 0xEFE8;
inline constexpr std::uint32_t kVerifyFlag = 0x6A617603;
// dram_init_flag of a finished DRAM set-up: anything but 0 (running) and 1 (failed).
inline constexpr std::uint32_t kDramFinished = 2;
inline constexpr std::size_t kDramParamSize = 136;

// Byte-addressed FES areas, by data-type tag.
inline constexpr std::uint32_t kTagDram = 0x7F00;
inline constexpr std::uint32_t kTagMbr = 0x7F01;
inline constexpr std::uint32_t kTagBoot1 = 0x7F02;
inline constexpr std::uint32_t kTagBoot0 = 0x7F03;
inline constexpr std::uint32_t kTagErase = 0x7F04;
inline constexpr std::uint32_t kTagFullImageSize = 0x7F10;
inline constexpr std::uint32_t kTagExt4Ubifs = 0x7FF0;

// How the FES program's DRAM set-up ends.
enum class DramOutcome { Ok, Fail, Never };

// Which verification answers report failure: value checks (0x20C) answer a media
// checksum that differs from the data; status checks (0x20D, 0x214) a non-zero status.
enum class VerifyFault { None, Data, Status, Both };

struct DeviceConfig {
    std::uint16_t mode = 1;  // any u16; 1 FEL, 2 FES
    std::uint32_t chip_version = 0x00185900;
    std::uint32_t scratch_address = 0x00022000;  // where payload programs go
    std::uint8_t bus = 1;
    std::uint8_t port = 1;
    std::uint64_t storage_bytes = 64ull << 20;  // sparse: multi-GiB costs nothing until written
    std::uint32_t storage_type = 2;
    std::uint32_t secure_state = 0;
    std::optional<std::uint32_t> flash_size;  // answer of the size probe; default storage in sectors
    std::string chip_id = "SIMCHIP-0001";     // up to 129 bytes, NUL-padded on the wire
    std::uint8_t endpoint_out = 0x01;
    std::uint8_t endpoint_in = 0x82;
    DramOutcome dram = DramOutcome::Ok;
    std::chrono::milliseconds dram_delay{200};
    VerifyFault verify = VerifyFault::None;
    // The board leaves the bus once this many bytes of sector data (partitions) have
    // reached storage.
    std::optional<std::uint64_t> vanish_after_storage_bytes;
    // Every transfer waits this long (a slow board).
    std::chrono::milliseconds transfer_delay{0};
    // How long after answering the tool-mode request the board acts on its next mode;
    // none: it stays as it is whatever its next mode.
    std::optional<std::chrono::milliseconds> next_mode_delay = std::chrono::milliseconds(1000);
    // Sectors the flashing service adds to every partition address it is given, in
    // 32-bit arithmetic as a board does: the logical area begins there, and an address
    // of 2^32 - logic_offset reaches sector 0.
    std::uint32_t logic_offset = 0;
};

// One FES tool-mode request as the device received it.
struct ToolModeRequest {
    std::uint32_t tool_mode = 0;
    std::uint32_t next_mode = 0;
    bool operator==(const ToolModeRequest&) const = default;
};

enum class Direction { Out, In, Any };

enum class FaultKind {
    Stall,           // the transfer fails (endpoint stalled)
    Delay,           // the transfer waits `delay`, then goes on normally
    Short,           // the transfer moves about half of what it could (at least 1 byte)
    ZeroLength,      // the transfer completes with no bytes
    WrongStatus,     // the next status block ("AWUS") carries status byte 1
    BadMagic,        // the next status block does not start with "AWUS"
    Vanish,          // the device leaves the bus: this and every later transfer fails
};

// Fires on transfer number `after_transfers` (counted from when it was added, over
// transfers in `direction`), and on the `times - 1` following ones (times 0: for ever).
// WrongStatus and BadMagic fire on status blocks instead: `after_transfers` counts
// the status blocks the device sends.
struct Fault {
    FaultKind kind = FaultKind::Stall;
    Direction direction = Direction::Any;
    std::uint64_t after_transfers = 0;
    std::uint32_t times = 1;
    std::chrono::milliseconds delay{0};
};

// One completed transfer as it crossed the wire. Its bytes are kept while the
// trace holds less than its capacity; past that only the sizes are.
struct TraceEntry {
    Direction direction = Direction::Out;
    std::size_t size = 0;
    std::vector<std::uint8_t> bytes;
};

// What the device understood, in order.
struct Request {
    enum class Kind {
        FelVersion,
        FelRead,
        FelWrite,
        FelExec,
        Fes,
    };
    Kind kind = Kind::Fes;
    std::uint16_t command = 0;  // FEL or FES command
    std::uint32_t address = 0;
    std::uint64_t length = 0;                  // FEL length; FES data length (params[1] for up/down)
    std::uint32_t tag = 0;                     // FES: params[2] (tag with finish flag)
    std::array<std::uint8_t, 12> params{};     // FES parameter bytes
};

// Result of one host transfer against the device.
struct Transfer {
    enum class Status { Ok, Stall, NoDevice, Timeout };
    Status status = Status::Ok;
    std::size_t moved = 0;
};

class SimBus;

class SimDevice {
public:
    explicit SimDevice(DeviceConfig config);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // ---- identity
    std::uint8_t bus() const;
    std::uint8_t port() const;
    std::uint16_t mode() const;
    // The USB device address; changes at every re-enumeration.
    std::uint8_t address() const;
    // Addresses come from this counter from now on (SimBus shares one among its boards,
    // so that two boards on one bus never share an address); it must outlive the device.
    void use_address_counter(std::atomic<std::uint32_t>* counter);
    bool present() const;
    const DeviceConfig& config() const { return config_; }

    // ---- memory (sparse 32-bit) and storage (sparse, sector 0 at offset 0)
    void write_memory(std::uint32_t address, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> read_memory(std::uint32_t address, std::size_t length) const;
    std::uint32_t read_memory_word(std::uint32_t address) const;
    void write_storage(std::uint64_t offset, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> read_storage(std::uint64_t offset, std::size_t length) const;
    std::uint64_t storage_size() const { return config_.storage_bytes; }
    // Data sent under a byte-addressed tag (mbr, boot0, ...), by tag. Data under the
    // dram tag goes to memory and is kept here as well.
    std::vector<std::uint8_t> read_area(std::uint32_t tag, std::uint64_t offset, std::size_t length) const;
    // The byte-addressed tags received, in the order first received.
    std::vector<std::uint32_t> areas() const;
    // Writes an area from offset 0 to the end of what was received; false when the tag
    // was never received or the file cannot be written.
    bool dump_area(std::uint32_t tag, const std::string& path) const;
    // Writes the storage to a file of storage_size() bytes: unwritten areas stay holes.
    bool dump_storage(const std::string& path) const;
    // Total bytes of storage ever written (FES down, sector tags).
    std::uint64_t storage_bytes_written() const;

    // ---- knobs
    void add_fault(Fault fault);
    void clear_faults();
    // While closed, every transfer waits until the gate opens (or the device goes away).
    void close_gate();
    void open_gate();
    // Waits until a transfer is held at the closed gate; false after `timeout`.
    bool wait_until_held(std::chrono::milliseconds timeout);
    // Link speed: each transfer costs its bytes in whole 512-byte packets at this rate,
    // on a virtual clock the host is held to (see pace_link). 0 (default): no delay.
    void set_throughput(std::uint64_t bytes_per_second);
    // Link time charged since the last set_throughput.
    std::chrono::nanoseconds link_time() const;
    // Verification answers report failure (VerifyFault::Both) or success.
    void set_verify_mismatch(bool on);
    void set_verify_fault(VerifyFault fault);
    // Byte 4 of the 8-byte FEL status that follows every FEL command (0 by default).
    void set_fel_status_byte(std::uint8_t status);
    // Open and claim outcomes (driven by the fake tables).
    void set_open_failure(bool on);
    void set_claim_failure(bool on);
    // A FEL exec at `address` (that is not a payload program) makes the device
    // re-enumerate in `mode` once the exec's status has been read.
    void set_exec_switch(std::uint32_t address, std::uint16_t mode);
    // A FES tool-mode request makes the device re-enumerate in `mode`, whatever its
    // next mode.
    void set_tool_mode_switch(std::uint16_t mode);
    // Mode switch: open connections die, the device comes back with a new address.
    void re_enumerate(std::uint16_t mode);
    // Unplugs the device for good (open connections die).
    void vanish();

    // ---- records
    std::vector<TraceEntry> trace() const;
    // Bytes of transfer data the trace keeps (default 64 MiB), so that multi-GiB runs
    // stay cheap; whether some were left out since the last clear_records().
    void set_trace_capacity(std::size_t bytes);
    bool trace_truncated() const;
    // Every OUT byte and every IN byte, concatenated in order.
    std::vector<std::uint8_t> out_stream() const;
    std::vector<std::uint8_t> in_stream() const;
    std::vector<Request> requests() const;
    std::vector<ToolModeRequest> tool_modes() const;
    std::vector<std::string> violations() const;
    // Forgets trace, requests and violations.
    void clear_records();

    // ---- host side, used by the fake tables. `generation` is the connection's view
    // of the device: a connection opened before a re-enumeration is dead.
    std::uint64_t generation() const;
    Transfer host_out(std::uint64_t generation, const std::uint8_t* data, std::size_t length);
    Transfer host_in(std::uint64_t generation, std::uint8_t* buffer, std::size_t length);
    bool open_fails() const;
    bool claim_fails() const;

    // The device's inner state (sim_device.cpp only).
    struct State;

private:
    DeviceConfig config_;
    std::unique_ptr<State> state_;
};

// The device side's own checksum: 32-bit wrapping sum of little-endian words, a tail
// of one to three bytes added as a little-endian value.
std::uint32_t naive_add_sum(std::span<const std::uint8_t> data);

}  // namespace quorvane::sim
