/*
 * Simulates one FEL/FES board for tests. Host OUT bytes are cut by the Engine into headers,
 * requests and data, which update memory, storage and tagged areas and queue whole IN messages
 * that host_in hands back. All mutable state sits in State behind one mutex: every public method
 * locks it, and readers first settle bus changes or DRAM set-up whose time has come. run_transfer
 * wraps both host directions with the gate, injected faults, link pacing and trace recording. It
 * rejects a transfer whose generation no longer matches, so a re-enumeration or departure ends
 * open connections. Mode switches and departures wait until the IN queue drains, optionally after
 * a delay.
 */
#include "sim_device.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace quorvane::sim {

namespace {

// A USB request is 32 bytes starting with "AWUC", a FES request is 20 bytes ending with it, and a
// FEL request, carried inside a USB write message, is 16 bytes.
constexpr std::size_t kUsbRequestSize = 32;
constexpr std::size_t kFesRequestSize = 20;
constexpr std::size_t kFelRequestSize = 16;
// Tag bit that marks the last piece of a down series; masking it off gives the series' base tag.
constexpr std::uint32_t kFinishFlag = 0x10000;
// Compared with the word at offset 224 of an executed "uboot" image: equal brings the board back
// in mode 2, anything else makes it leave the bus.
constexpr std::uint32_t kUsbProductWorkMode = 0x10;
// A failed status check answers this as its status.
constexpr std::uint32_t kBadStatus = 1;

// Little-endian read; for example, bytes 01 02 03 04 give 0x04030201.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Appends x as four little-endian bytes.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// The payload programs the device recognises at the scratch address, word by word.
struct KnownProgram {
    // Offsets count from the exec address. ReadWordAt48To52 loads the address stored at +48 and
    // stores the word found there at +52. WriteWord48To44 stores the word at +48 to the address
    // held at +44. WriteWord52To48 stores the word at +52 to the address held at +48.
    enum class Effect { ReadWordAt48To52, WriteWord48To44, WriteWord52To48 };
    std::vector<std::uint32_t> words;
    Effect effect;
};

// Built once on first call. exec compares memory at the exec address with each word list in this
// order and applies the effect of the first full match.
const std::vector<KnownProgram>& known_programs() {
    static const std::vector<std::uint32_t> arm_prologue = {0xE3A00000, 0xEE080F17, 0xEE070F15, 0xEE070FD5,
                                                             0xEE070F9A, 0xEE070F95, 0xEAFFFFFF};
    static const std::vector<std::uint32_t> rv_prologue = {0x00400337, 0x7C032073, 0x0000100F, 0x0040006F,
                                                            0x00000297, 0x02028293, 0x0002A283};
    // Copies the prologue and appends the program's own words.
    auto join = [](std::vector<std::uint32_t> a, std::initializer_list<std::uint32_t> b) {
        a.insert(a.end(), b);
        return a;
    };
    static const std::vector<KnownProgram> programs = {
        {join(arm_prologue, {0xE59F000C, 0xE28F100C, 0xE5902000, 0xE5812000, 0xE12FFF1E}),
         KnownProgram::Effect::ReadWordAt48To52},
        {join(arm_prologue, {0xE59F0008, 0xE59F1008, 0xE5801000, 0xE12FFF1E}), KnownProgram::Effect::WriteWord48To44},
        {join(rv_prologue, {0x0002A283, 0x00000317, 0x01430313, 0x00532023, 0x00008067}),
         KnownProgram::Effect::ReadWordAt48To52},
        {join(rv_prologue, {0x00000317, 0x01830313, 0x00032303, 0x0062A023, 0x00008067}),
         KnownProgram::Effect::WriteWord52To48},
    };
    return programs;
}

// Device memory is a 32-bit space: an access running past 0xFFFFFFFF continues at 0.
void memory_write(SparseStore& m, std::uint32_t address, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        // Bytes left before the top of the 32-bit space. For example, 5 bytes at 0xFFFFFFFE write
        // 2 bytes there and the other 3 from address 0.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), 0x100000000ull - address));
        m.write(address, data.first(n));
        data = data.subspan(n);
        address = 0;
    }
}

// Same wrap-around as memory_write, for reads.
void memory_read(const SparseStore& m, std::uint32_t address, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), 0x100000000ull - address));
        m.read(address, out.first(n));
        out = out.subspan(n);
        address = 0;
    }
}

// Streaming add-sum of one FES down series (first piece to the finish flag).
struct SeriesSum {
    std::uint32_t sum = 0;
    std::uint64_t position = 0;
    // Sums the stream as little-endian 32-bit words however it is cut into pieces. position
    // carries the byte offset within the series across calls, so each byte lands in lane position
    // % 4; pieces of 3 and 5 bytes give the same sum as one 8-byte piece.
    void add(std::span<const std::uint8_t> data) {
        std::size_t i = 0;
        // Completes a word begun by the previous piece.
        for (; i < data.size() && position % 4 != 0; ++i) sum += std::uint32_t(data[i]) << (8 * (position++ % 4));
        // Whole words once aligned.
        for (; i + 4 <= data.size(); i += 4, position += 4) sum += le32(&data[i]);
        // Leftover bytes begin a word that the next piece completes.
        for (; i < data.size(); ++i) sum += std::uint32_t(data[i]) << (8 * (position++ % 4));
    }
};

// What happens to the board on the bus once an exchange is over.
struct BusChange {
    bool leave = false;      // it runs something that is not a FEL/FES device
    std::uint16_t mode = 0;  // else it comes back in this mode
    std::chrono::milliseconds delay{0};  // counted from the end of the exchange
};

}  // namespace

// Per-device state, all guarded by mu. cv wakes gated transfers, wait_until_held and the
// destructor. generation counts link resets and departures; a transfer carrying an older
// generation fails with NoDevice.
struct SimDevice::State {
    mutable std::mutex mu;
    std::condition_variable cv;

    // identity
    std::uint16_t mode = 1;
    std::uint8_t address = 1;
    // When set, addresses are drawn from this shared counter instead of following the device's own
    // previous address.
    std::atomic<std::uint32_t>* address_counter = nullptr;
    bool present = true;
    bool destroyed = false;
    std::uint64_t generation = 1;

    SparseStore memory;
    SparseStore storage;
    // Data written under tags that are neither sector storage nor only DRAM, keyed by base tag.
    // area_ends holds each area's highest written end, used for dumping, and area_order holds the
    // order in which tags first appeared.
    std::map<std::uint32_t, SparseStore> areas;
    std::map<std::uint32_t, std::uint64_t> area_ends;
    std::vector<std::uint32_t> area_order;
    // Bytes written to storage by FES down pieces; compared with vanish_after_storage_bytes.
    std::uint64_t storage_written = 0;
    std::vector<ToolModeRequest> tool_modes;

    // The FES program's DRAM set-up, finishing at `due`.
    struct DramSetUp {
        std::uint32_t block = 0;
        std::chrono::steady_clock::time_point due;
    };
    // Started by executing an "eGON.BT0" image; settle_dram completes it once due has passed.
    std::optional<DramSetUp> dram_set_up;
    bool dram_ready = false;

    // OUT parsing: what the next OUT bytes are.
    enum class Expect { Header, UsbWriteData, FesDownData };
    // Header first collects 4 bytes, then the rest of a 32- or 20-byte request; the two data
    // states collect exactly pending_need bytes.
    Expect expect = Expect::Header;
    std::vector<std::uint8_t> pending;  // bytes of the item being received
    // Total size of the current item; 0 means the next byte starts a new item.
    std::size_t pending_need = 0;
    Request fes_down{};  // the FES down request whose data is arriving

    // FEL layer: what the next USB message must carry.
    enum class FelNext { Request, VersionReply, ReadData, WriteData, Status };
    // Request waits for a 16-byte FEL request in a USB write. The reply states are consumed by the
    // following read or write message, then an 8-byte status read returns the layer to Request.
    FelNext fel_next = FelNext::Request;
    std::uint32_t fel_address = 0;
    std::uint32_t fel_length = 0;

    // IN side: whole messages; a host transfer never crosses a message boundary.
    std::deque<std::vector<std::uint8_t>> in_messages;
    // A change moves from here to change_when_drained at the FEL status read. When the IN queue
    // empties it is applied or stored in change_due, which settle_bus applies once its time
    // passes.
    std::optional<BusChange> change_after_fel_status;  // an exec that boots something else
    std::optional<BusChange> change_when_drained;
    std::optional<std::pair<BusChange, std::chrono::steady_clock::time_point>> change_due;

    // knobs
    struct ActiveFault {
        // seen counts the transfers or status blocks matched so far, and fired counts how often
        // the fault acted. A fault acts once seen reaches after_transfers, at most times times, or
        // without limit when times is 0.
        Fault fault;
        std::uint64_t seen = 0;
        std::uint32_t fired = 0;
    };
    std::vector<ActiveFault> faults;
    // While gate_closed is set, transfers wait in run_transfer; held counts them so tests and the
    // destructor can wait on them.
    bool gate_closed = false;
    int held = 0;
    std::uint64_t bytes_per_second = 0;
    std::chrono::nanoseconds link_ahead{0};  // of the link model over real time
    std::chrono::nanoseconds link_charged{0};
    VerifyFault verify = VerifyFault::None;
    std::uint8_t fel_status_byte = 0;
    bool open_failure = false;
    bool claim_failure = false;
    // Exec address that, when no known program matches there, switches the board to the paired
    // mode after the FEL status read.
    std::optional<std::pair<std::uint32_t, std::uint16_t>> exec_switch;
    std::optional<std::uint16_t> tool_mode_switch;

    // verification of down series, by tag
    std::map<std::uint32_t, SeriesSum> open_series;
    // Sums of finished series by base tag; a later finish of the same tag replaces the earlier
    // sum.
    std::map<std::uint32_t, std::uint32_t> finished_series;

    // records
    std::vector<TraceEntry> trace;
    std::size_t trace_bytes = 0;
    // 64 MiB of traced bytes; past this, entries are still recorded but without their bytes.
    std::size_t trace_capacity = 64u << 20;
    bool trace_truncated = false;

    // Entries past capacity keep their direction and length, and trace_truncated is set. For
    // example, with 10 bytes of room left, a 12-byte transfer is recorded with no bytes.
    void record(Direction d, const std::uint8_t* data, std::size_t n) {
        TraceEntry entry{d, n, {}};
        if (trace_bytes + n <= trace_capacity) {
            entry.bytes.assign(data, data + n);
            trace_bytes += n;
        } else {
            trace_truncated = true;
        }
        trace.push_back(std::move(entry));
    }
    std::vector<Request> requests;
    std::vector<std::string> violations;
};

namespace {

// Addresses cycle through 1..127 as value % 127 + 1, so 126 gives 127 and 127 gives 1. Without a
// counter the next address follows the current one.
std::uint8_t next_address(const SimDevice::State& s) {
    if (s.address_counter != nullptr) return static_cast<std::uint8_t>(s.address_counter->fetch_add(1) % 127 + 1);
    return static_cast<std::uint8_t>(s.address % 127 + 1);
}

// A mode switch or re-enumeration: open connections die, the link starts afresh.
void reset_link(SimDevice::State& s) {
    // Bumping generation fails every transfer started under the old one. Parsing, the FEL state,
    // queued IN data and pending bus changes are dropped so the new link starts at a header, and
    // notify_all wakes gated transfers so they see the new generation.
    ++s.generation;
    s.address = next_address(s);
    s.expect = SimDevice::State::Expect::Header;
    s.pending.clear();
    s.pending_need = 0;
    s.fel_next = SimDevice::State::FelNext::Request;
    s.in_messages.clear();
    s.change_when_drained.reset();
    s.change_due.reset();
    s.change_after_fel_status.reset();
    s.cv.notify_all();
}

// Marks the board absent and bumps generation; memory, storage and mode stay as they were.
void leave_bus(SimDevice::State& s) {
    s.present = false;
    ++s.generation;
    s.cv.notify_all();
}

void apply(SimDevice::State& s, BusChange change) {
    if (change.leave) {
        leave_bus(s);
    } else {
        s.mode = change.mode;
        reset_link(s);
    }
}

// Called when the last IN byte is taken while a change is pending, so change_when_drained must be
// set. A zero delay applies the change at once; otherwise it is stored as change_due for
// settle_bus.
void drained(SimDevice::State& s) {
    auto change = *std::exchange(s.change_when_drained, std::nullopt);
    if (change.delay.count() == 0) apply(s, change);
    else s.change_due = std::make_pair(change, std::chrono::steady_clock::now() + change.delay);
}

// A change on the bus whose time has come.
void settle_bus(SimDevice::State& s) {
    // Checked lazily by readers and transfers, not by a timer, so a due change takes effect at the
    // next call that settles.
    if (s.change_due && std::chrono::steady_clock::now() >= s.change_due->second) {
        apply(s, std::exchange(s.change_due, std::nullopt)->first);
    }
}

// The FES program finishes its DRAM set-up once its time has come.
void settle_dram(SimDevice::State& s, DramOutcome outcome) {
    // Returns while no set-up runs or before it is due. Otherwise it zeroes the parameter block,
    // sets its first byte to 1 on Fail or kDramFinished otherwise, and marks DRAM ready only on
    // Ok.
    if (!s.dram_set_up || std::chrono::steady_clock::now() < s.dram_set_up->due) return;
    std::vector<std::uint8_t> block(kDramParamSize, 0);
    block[0] = static_cast<std::uint8_t>(outcome == DramOutcome::Fail ? 1 : kDramFinished);
    memory_write(s.memory, s.dram_set_up->block, block);
    s.dram_ready = outcome == DramOutcome::Ok;
    s.dram_set_up.reset();
}

}  // namespace

// A configured transfer_delay becomes a Delay fault that acts on every transfer in either
// direction from the first.
SimDevice::SimDevice(DeviceConfig config) : config_(std::move(config)), state_(std::make_unique<State>()) {
    state_->mode = config_.mode;
    state_->verify = config_.verify;
    if (config_.transfer_delay.count() > 0) {
        state_->faults.push_back({Fault{FaultKind::Delay, Direction::Any, 0, 0, config_.transfer_delay}});
    }
}

SimDevice::~SimDevice() {
    // destroyed is set under the lock and notified so held transfers return NoDevice, and waiting
    // for held to reach 0 keeps State alive until they have let go of its lock.
    std::unique_lock lock(state_->mu);
    state_->destroyed = true;
    state_->cv.notify_all();
    // Transfers held at the gate leave before the state goes.
    state_->cv.wait(lock, [&] { return state_->held == 0; });
}

// ---------------------------------------------------------------- identity

std::uint8_t SimDevice::bus() const { return config_.bus; }
std::uint8_t SimDevice::port() const { return config_.port; }

// Readers settle due bus changes first, so a delayed mode switch shows up even when no transfer
// runs.
std::uint16_t SimDevice::mode() const {
    std::lock_guard lock(state_->mu);
    settle_bus(*state_);
    return state_->mode;
}

std::uint8_t SimDevice::address() const {
    std::lock_guard lock(state_->mu);
    settle_bus(*state_);
    return state_->address;
}

bool SimDevice::present() const {
    std::lock_guard lock(state_->mu);
    settle_bus(*state_);
    return state_->present;
}

// Takes an address from the counter at once; the counter pointer is kept, so it must outlive the
// device.
void SimDevice::use_address_counter(std::atomic<std::uint32_t>* counter) {
    std::lock_guard lock(state_->mu);
    state_->address_counter = counter;
    state_->address = next_address(*state_);
}

std::uint64_t SimDevice::generation() const {
    std::lock_guard lock(state_->mu);
    settle_bus(*state_);
    return state_->generation;
}

// ---------------------------------------------------------------- memory and storage

void SimDevice::write_memory(std::uint32_t address, std::span<const std::uint8_t> data) {
    std::lock_guard lock(state_->mu);
    memory_write(state_->memory, address, data);
}

std::vector<std::uint8_t> SimDevice::read_memory(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(state_->mu);
    // Settles DRAM first, so the parameter block's result byte appears once the set-up delay has
    // passed, even without transfers.
    settle_dram(*state_, config_.dram);
    std::vector<std::uint8_t> out(length);
    memory_read(state_->memory, address, out);
    return out;
}

std::uint32_t SimDevice::read_memory_word(std::uint32_t address) const {
    auto bytes = read_memory(address, 4);
    return le32(bytes.data());
}

void SimDevice::write_storage(std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::lock_guard lock(state_->mu);
    state_->storage.write(offset, data);
}

std::vector<std::uint8_t> SimDevice::read_storage(std::uint64_t offset, std::size_t length) const {
    std::lock_guard lock(state_->mu);
    return state_->storage.read(offset, length);
}

std::vector<std::uint8_t> SimDevice::read_area(std::uint32_t tag, std::uint64_t offset, std::size_t length) const {
    std::lock_guard lock(state_->mu);
    auto found = state_->areas.find(tag);
    // An unknown tag reads as length zero bytes.
    if (found == state_->areas.end()) return std::vector<std::uint8_t>(length);
    return found->second.read(offset, length);
}

std::vector<std::uint32_t> SimDevice::areas() const {
    std::lock_guard lock(state_->mu);
    return state_->area_order;
}

bool SimDevice::dump_area(std::uint32_t tag, const std::string& path) const {
    std::lock_guard lock(state_->mu);
    auto found = state_->areas.find(tag);
    if (found == state_->areas.end()) return false;
    // Dumps up to the highest end written under the tag; returns false for an unknown tag.
    return found->second.dump(path, state_->area_ends.at(tag));
}

bool SimDevice::dump_storage(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    return state_->storage.dump(path, config_.storage_bytes);
}

std::uint64_t SimDevice::storage_bytes_written() const {
    std::lock_guard lock(state_->mu);
    return state_->storage_written;
}

// ---------------------------------------------------------------- knobs

void SimDevice::add_fault(Fault fault) {
    std::lock_guard lock(state_->mu);
    state_->faults.push_back({fault});
}

void SimDevice::clear_faults() {
    std::lock_guard lock(state_->mu);
    state_->faults.clear();
}

void SimDevice::close_gate() {
    std::lock_guard lock(state_->mu);
    state_->gate_closed = true;
}

void SimDevice::open_gate() {
    std::lock_guard lock(state_->mu);
    state_->gate_closed = false;
    state_->cv.notify_all();
}

bool SimDevice::wait_until_held(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mu);
    // Returns true once a transfer waits at the closed gate, false on timeout; run_transfer
    // notifies when it starts holding.
    return state_->cv.wait_for(lock, timeout, [&] { return state_->held > 0; });
}

void SimDevice::set_throughput(std::uint64_t bytes_per_second) {
    std::lock_guard lock(state_->mu);
    // 0 turns pacing off. Any change restarts the link clock and its charged total.
    state_->bytes_per_second = bytes_per_second;
    state_->link_ahead = std::chrono::nanoseconds{0};
    state_->link_charged = std::chrono::nanoseconds{0};
}

std::chrono::nanoseconds SimDevice::link_time() const {
    std::lock_guard lock(state_->mu);
    // Sum of link charges since the last set_throughput.
    return state_->link_charged;
}

// On turns on both the status fault and the data fault.
void SimDevice::set_verify_mismatch(bool on) { set_verify_fault(on ? VerifyFault::Both : VerifyFault::None); }

void SimDevice::set_verify_fault(VerifyFault fault) {
    std::lock_guard lock(state_->mu);
    state_->verify = fault;
}

void SimDevice::set_fel_status_byte(std::uint8_t status) {
    std::lock_guard lock(state_->mu);
    state_->fel_status_byte = status;
}

void SimDevice::set_open_failure(bool on) {
    std::lock_guard lock(state_->mu);
    state_->open_failure = on;
}

void SimDevice::set_claim_failure(bool on) {
    std::lock_guard lock(state_->mu);
    state_->claim_failure = on;
}

bool SimDevice::open_fails() const {
    std::lock_guard lock(state_->mu);
    return state_->open_failure;
}

bool SimDevice::claim_fails() const {
    std::lock_guard lock(state_->mu);
    return state_->claim_failure;
}

void SimDevice::set_exec_switch(std::uint32_t address, std::uint16_t mode) {
    std::lock_guard lock(state_->mu);
    state_->exec_switch = std::make_pair(address, mode);
}

void SimDevice::set_tool_mode_switch(std::uint16_t mode) {
    std::lock_guard lock(state_->mu);
    state_->tool_mode_switch = mode;
}

void SimDevice::re_enumerate(std::uint16_t mode) {
    std::lock_guard lock(state_->mu);
    // The board returns at once in the given mode with a new address; transfers on the old
    // generation fail.
    state_->mode = mode;
    reset_link(*state_);
}

void SimDevice::vanish() {
    std::lock_guard lock(state_->mu);
    // The board leaves the bus; its state stays readable for tests.
    leave_bus(*state_);
}

// ---------------------------------------------------------------- records

std::vector<TraceEntry> SimDevice::trace() const {
    std::lock_guard lock(state_->mu);
    return state_->trace;
}

void SimDevice::set_trace_capacity(std::size_t bytes) {
    std::lock_guard lock(state_->mu);
    state_->trace_capacity = bytes;
}

bool SimDevice::trace_truncated() const {
    std::lock_guard lock(state_->mu);
    return state_->trace_truncated;
}

namespace {
// Joins the bytes of one direction across the trace; truncated entries add nothing.
std::vector<std::uint8_t> stream_of(const std::vector<TraceEntry>& trace, Direction d) {
    std::vector<std::uint8_t> out;
    for (const auto& t : trace) {
        if (t.direction == d) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}
}  // namespace

std::vector<std::uint8_t> SimDevice::out_stream() const { return stream_of(trace(), Direction::Out); }
std::vector<std::uint8_t> SimDevice::in_stream() const { return stream_of(trace(), Direction::In); }

std::vector<Request> SimDevice::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->requests;
}

std::vector<ToolModeRequest> SimDevice::tool_modes() const {
    std::lock_guard lock(state_->mu);
    return state_->tool_modes;
}

std::vector<std::string> SimDevice::violations() const {
    std::lock_guard lock(state_->mu);
    return state_->violations;
}

// Leaves storage, memory, areas, tool_modes and faults untouched.
void SimDevice::clear_records() {
    std::lock_guard lock(state_->mu);
    state_->trace.clear();
    state_->trace_bytes = 0;
    state_->trace_truncated = false;
    state_->requests.clear();
    state_->violations.clear();
}

// ---------------------------------------------------------------- protocol engine

namespace {

// The engine runs under the state lock; it only ever appends to the IN queue and the
// records, and moves the parsing state on.
class Engine {
public:
    // Built afresh for each move and holds only references, so all parsing state lives in State
    // between transfers.
    Engine(SimDevice::State& s, const DeviceConfig& c) : s_(s), c_(c) {}

    void violation(std::string text) { s_.violations.push_back(std::move(text)); }

    void queue(std::vector<std::uint8_t> message) { s_.in_messages.push_back(std::move(message)); }

    // The 13-byte status block after every USB message and FES transaction.
    void queue_status(std::uint8_t status) {
        // Bytes 0-3 hold "AWUS" and byte 12 the status. Every status fault sees every block:
        // WrongStatus sets the status to 1 and BadMagic replaces the first byte. Each fault counts
        // the block in seen whether or not it fires.
        std::vector<std::uint8_t> block = {'A', 'W', 'U', 'S', 0, 0, 0, 0, 0, 0, 0, 0, status};
        for (auto& f : s_.faults) {
            if (f.fault.kind != FaultKind::WrongStatus && f.fault.kind != FaultKind::BadMagic) continue;
            std::uint64_t index = f.seen++;
            if (index < f.fault.after_transfers || (f.fault.times != 0 && f.fired >= f.fault.times)) continue;
            ++f.fired;
            if (f.fault.kind == FaultKind::WrongStatus) block[12] = 1;
            else block[0] = 'X';
        }
        queue(std::move(block));
    }

    // Cuts any OUT stream into items. In Header state a new item needs 4 bytes, then item_complete
    // raises pending_need to the full request size or hands the item on. Data states set
    // pending_need themselves, so one 36-byte transfer can carry a 32-byte write request for 4
    // bytes and those 4 bytes.
    void out_bytes(const std::uint8_t* data, std::size_t length) {
        while (length > 0) {
            if (s_.pending_need == 0) {
                s_.pending.clear();
                s_.pending_need = s_.expect == SimDevice::State::Expect::Header ? 4 : 0;
            }
            std::size_t take = std::min(length, s_.pending_need - s_.pending.size());
            s_.pending.insert(s_.pending.end(), data, data + take);
            data += take;
            length -= take;
            if (s_.pending.size() == s_.pending_need) item_complete();
        }
    }

    // Data for a USB read message of `length` bytes, by what the FEL layer expects.
    std::vector<std::uint8_t> fel_read_message(std::uint32_t length) {
        using F = SimDevice::State::FelNext;
        std::vector<std::uint8_t> data(length);
        switch (s_.fel_next) {
        // The 32-byte reply is truncated or zero-padded to the read's length.
        case F::VersionReply:
            if (length != 32) violation(fmt::format("version reply read with length {}", length));
            data = version_reply();
            data.resize(length);
            s_.fel_next = F::Status;
            break;
        case F::ReadData:
            // Reads at the FEL read request's address. A mismatched length is recorded, but the
            // read is still served at its own size.
            if (length != s_.fel_length) violation(fmt::format("FEL read of {} bytes answered with a read message of {}", s_.fel_length, length));
            memory_read(s_.memory, s_.fel_address, data);
            s_.fel_next = F::Status;
            break;
        case F::Status:
            if (length != 8) violation(fmt::format("FEL status read with length {}", length));
            data.assign(length, 0);
            // Bytes 0 and 1 are 0xFF, byte 4 is the configured status byte, and the rest is zero.
            if (length >= 2) data[0] = data[1] = 0xFF;
            if (length > 4) data[4] = s_.fel_status_byte;
            s_.fel_next = F::Request;
            // An exec that boots something else waits until this status message has been drained.
            s_.change_when_drained = std::exchange(s_.change_after_fel_status, std::nullopt);
            break;
        default:
            violation(fmt::format("USB read message of {} bytes with no FEL request pending", length));
        }
        return data;
    }

private:
    void item_complete() {
        using E = SimDevice::State::Expect;
        auto& p = s_.pending;
        switch (s_.expect) {
        case E::Header:
            if (p.size() == 4) {
                // "AWUC" first: a USB request; otherwise a FES request ends with it.
                s_.pending_need = std::memcmp(p.data(), "AWUC", 4) == 0 ? kUsbRequestSize : kFesRequestSize;
                return;
            }
            // A complete request; only an "AWUC" header leads to 32 bytes.
            s_.pending_need = 0;
            if (p.size() == kUsbRequestSize) usb_request(p);
            else fes_request(p);
            return;
        case E::UsbWriteData:
            // Write data is complete: back to headers, the message goes to the FEL layer, and a
            // status block follows.
            s_.pending_need = 0;
            s_.expect = E::Header;
            fel_write_message(p);
            queue_status(0);
            return;
        case E::FesDownData:
            s_.pending_need = 0;
            s_.expect = E::Header;
            // Status 1 when the piece fell outside storage or the board left during it.
            queue_status(fes_down_data(p) ? 0 : 1);
            return;
        }
    }

    // Bytes 0-3 are "AWUC", 8-11 the length, 15 the low length byte and 16 the request byte; 4-7,
    // 12-14 and 17-31 must be zero. 0x12 receives a write message and 0x11 answers a read message,
    // each followed by a 13-byte status block.
    void usb_request(const std::vector<std::uint8_t>& p) {
        std::uint32_t length = le32(&p[8]);
        std::uint8_t request = p[16];
        bool zeros = le32(&p[4]) == 0 && p[12] == 0 && p[13] == 0 && p[14] == 0 &&
                     std::all_of(p.begin() + 17, p.end(), [](std::uint8_t b) { return b == 0; });
        if (!zeros) violation("USB request with non-zero reserved bytes");
        if (p[15] != static_cast<std::uint8_t>(length)) violation("USB request whose byte 15 is not the low length byte");
        if (!s_.in_messages.empty()) violation("USB request while the device still has data to send");
        if (request == 0x12) {
            // A zero-length write would leave out_bytes with nothing to collect, so it is
            // completed here.
            if (length == 0) {
                fel_write_message({});
                queue_status(0);
                return;
            }
            s_.expect = SimDevice::State::Expect::UsbWriteData;
            s_.pending.clear();
            s_.pending_need = length;
        } else if (request == 0x11) {
            queue(fel_read_message(length));
            queue_status(0);
        } else {
            violation(fmt::format("USB request with unknown request byte {:#x}", request));
        }
    }

    // Takes either the data of a pending FEL write or a new 16-byte FEL request: bytes 0-1
    // command, 4-7 address, 8-11 length, 2-3 and 12-15 zero. Each known command sets what the next
    // message must be; exec runs at once and its status read comes next.
    void fel_write_message(const std::vector<std::uint8_t>& data) {
        using F = SimDevice::State::FelNext;
        if (s_.fel_next == F::WriteData) {
            if (data.size() != s_.fel_length) violation(fmt::format("FEL write of {} bytes carried {}", s_.fel_length, data.size()));
            memory_write(s_.memory, s_.fel_address, data);
            s_.fel_next = F::Status;
            return;
        }
        if (s_.fel_next != F::Request) violation("FEL request while a FEL reply is still due");
        if (data.size() != kFelRequestSize) {
            violation(fmt::format("FEL request of {} bytes", data.size()));
            return;
        }
        std::uint16_t command = le16(&data[0]);
        Request r{};
        r.command = command;
        r.address = le32(&data[4]);
        r.length = le32(&data[8]);
        if (le16(&data[2]) != 0 || le32(&data[12]) != 0) violation("FEL request with non-zero reserved bytes");
        // Only the version command is allowed outside mode 1; the others are recorded as
        // violations but still served.
        bool fes_mode = s_.mode != 1;
        switch (command) {
        case 0x001:
            r.kind = Request::Kind::FelVersion;
            s_.fel_next = F::VersionReply;
            break;
        case 0x101:
            r.kind = Request::Kind::FelWrite;
            s_.fel_next = F::WriteData;
            break;
        case 0x103:
            r.kind = Request::Kind::FelRead;
            s_.fel_next = F::ReadData;
            break;
        case 0x102:
            r.kind = Request::Kind::FelExec;
            s_.fel_next = F::Status;
            break;
        default:
            violation(fmt::format("unknown FEL command {:#x}", command));
            return;
        }
        if (fes_mode && command != 0x001) violation(fmt::format("FEL command {:#x} in mode {}", command, s_.mode));
        s_.fel_address = r.address;
        s_.fel_length = static_cast<std::uint32_t>(r.length);
        s_.requests.push_back(r);
        if (command == 0x102) exec(r.address);
    }

    // Tries, in order: a known program at the address; the configured exec_switch address; an
    // "eGON.BT0" header at +4 whose word at +32 equals the address, which starts DRAM set-up at
    // the block address read from +28; and a "uboot" header at +4. Anything else does nothing.
    void exec(std::uint32_t at) {
        for (const auto& program : known_programs()) {
            std::vector<std::uint8_t> code(program.words.size() * 4);
            memory_read(s_.memory, at, code);
            bool same = true;
            for (std::size_t i = 0; i < program.words.size() && same; ++i) same = le32(&code[4 * i]) == program.words[i];
            if (!same) continue;
            auto word = [&](std::uint32_t a) {
                std::uint8_t b[4];
                memory_read(s_.memory, a, b);
                return le32(b);
            };
            auto store = [&](std::uint32_t a, std::uint32_t v) {
                std::vector<std::uint8_t> b;
                put32(b, v);
                memory_write(s_.memory, a, b);
            };
            switch (program.effect) {
            case KnownProgram::Effect::ReadWordAt48To52: store(at + 52, word(word(at + 48))); break;
            case KnownProgram::Effect::WriteWord48To44: store(word(at + 44), word(at + 48)); break;
            case KnownProgram::Effect::WriteWord52To48: store(word(at + 48), word(at + 52)); break;
            }
            return;
        }
        // Checked after the known programs, so a matching program at this address takes
        // precedence.
        if (s_.exec_switch && s_.exec_switch->first == at) {
            s_.change_after_fel_status = BusChange{false, s_.exec_switch->second};
            return;
        }
        auto word = [&](std::uint32_t a) {
            std::uint8_t b[4];
            memory_read(s_.memory, a, b);
            return le32(b);
        };
        char magic[8];
        memory_read(s_.memory, at + 4, std::span(reinterpret_cast<std::uint8_t*>(magic), sizeof magic));
        if (std::memcmp(magic, "eGON.BT0", 8) == 0 && word(at + 32) == at) {
            // A new boot image discards any earlier set-up; with Never, DRAM never becomes ready.
            s_.dram_ready = false;
            s_.dram_set_up.reset();
            if (c_.dram != DramOutcome::Never) {
                s_.dram_set_up = SimDevice::State::DramSetUp{word(at + 28), std::chrono::steady_clock::now() + c_.dram_delay};
                // With a zero dram_delay the set-up finishes right here.
                settle_dram(s_, c_.dram);
            }
        } else if (std::memcmp(magic, "uboot", 5) == 0) {
            // U-Boot runs from DRAM: without it the board hangs where it is.
            settle_dram(s_, c_.dram);
            if (!s_.dram_ready) return;
            // The word at +224 chooses: kUsbProductWorkMode brings the board back in mode 2,
            // anything else makes it leave. Either change waits for the status read.
            if (word(at + 224) == kUsbProductWorkMode) s_.change_after_fel_status = BusChange{false, 2};
            else s_.change_after_fel_status = BusChange{true, 0};
        }
    }

    // 32 bytes: "AWUSBFEX", chip_version, the word 1, the mode as 16 bits, two zero bytes, the
    // scratch address, then zero padding.
    std::vector<std::uint8_t> version_reply() const {
        std::vector<std::uint8_t> v = {'A', 'W', 'U', 'S', 'B', 'F', 'E', 'X'};
        put32(v, c_.chip_version);
        put32(v, 1);
        v.push_back(static_cast<std::uint8_t>(s_.mode));
        v.push_back(static_cast<std::uint8_t>(s_.mode >> 8));
        v.push_back(0);
        v.push_back(0);
        put32(v, c_.scratch_address);
        v.resize(32, 0);
        return v;
    }

    // ---- FES

    void fes_request(const std::vector<std::uint8_t>& p) {
        // Bytes 0-1 hold the command, 2-3 a tag that must be 0, 4-15 three parameter words, and
        // 16-19 "AWUC". Unknown commands are also recorded and answered with status 1.
        if (std::memcmp(&p[16], "AWUC", 4) != 0) {
            violation("20-byte request without \"AWUC\" at its end");
            return;
        }
        if (!s_.in_messages.empty()) violation("FES request while the device still has data to send");
        Request r{};
        r.kind = Request::Kind::Fes;
        r.command = le16(&p[0]);
        std::copy(p.begin() + 4, p.begin() + 16, r.params.begin());
        if (le16(&p[2]) != 0) violation("FES request with a non-zero tag");
        // Commands outside mode 2 are recorded as violations but still served.
        if (s_.mode != 2) violation(fmt::format("FES command {:#x} in mode {}", r.command, s_.mode));
        std::uint32_t w0 = le32(&r.params[0]), w1 = le32(&r.params[4]), w2 = le32(&r.params[8]);
        auto no_params = [&] {
            if (w0 || w1 || w2) violation(fmt::format("FES command {:#x} with parameter bytes", r.command));
        };
        auto answer = [&](std::vector<std::uint8_t> data) {
            queue(std::move(data));
            queue_status(0);
        };
        auto word_answer = [&](std::uint32_t v) {
            std::vector<std::uint8_t> data;
            put32(data, v);
            answer(std::move(data));
        };
        switch (r.command) {
        // Pieces: w0 is the address, w1 the length up to 0x10000, w2 the tag. 0x206 takes data
        // from the host after the request; 0x207 answers with data read from the board.
        case 0x206:
        case 0x207:
            r.address = w0;
            r.length = w1;
            r.tag = w2;
            if (w1 == 0 || w1 > 0x10000) violation(fmt::format("FES transfer piece of {} bytes", w1));
            s_.requests.push_back(r);
            if (r.command == 0x206) {
                s_.fes_down = r;
                // An empty piece would never complete in out_bytes, so its status is queued at
                // once.
                if (w1 == 0) {
                    queue_status(0);
                } else {
                    s_.expect = SimDevice::State::Expect::FesDownData;
                    s_.pending.clear();
                    s_.pending_need = w1;
                }
            } else {
                std::vector<std::uint8_t> data(w1);
                // Out-of-range storage answers w1 zero bytes and status 1.
                bool ok = target_io(r.address, r.tag, data, false);
                queue(std::move(data));
                queue_status(ok ? 0 : 1);
            }
            return;
        case 0x209:
            no_params();
            s_.requests.push_back(r);
            word_answer(c_.storage_type);
            return;
        case 0x20A:
        case 0x20B:
        case 0x20F:
            // 0x20F takes w0 and w1 as tool and next mode; the other two take no parameters. The
            // status is queued before tool_mode, so any bus change waits for it to drain.
            if (w2 || (r.command != 0x20F && w1)) violation(fmt::format("FES command {:#x} with stray parameter bytes", r.command));
            s_.requests.push_back(r);
            queue_status(0);
            if (r.command == 0x20F) tool_mode(w0, w1);
            return;
        case 0x20C: {
            r.address = w0;
            r.length = static_cast<std::uint64_t>(w1) | static_cast<std::uint64_t>(w2) << 32;
            s_.requests.push_back(r);
            // w0 is a sector and w1:w2 a 64-bit byte length, shifted by logic_offset. For example,
            // sector 10 with offset 0 and length 1024 sums bytes 5120..6143.
            std::uint64_t start = static_cast<std::uint64_t>(physical_sector(r.address)) * 512;
            // Compares the length with the room left, not start plus length, so a huge length
            // cannot wrap.
            bool inside = start <= c_.storage_bytes && r.length <= c_.storage_bytes - start;
            std::uint32_t sum = inside ? s_.storage.add_sum(start, r.length) : 0;
            answer(verify_answer(inside, sum));
            return;
        }
        case 0x20D:
        case 0x214: {
            if (w0 || w1) violation(fmt::format("FES command {:#x} with stray parameter bytes", r.command));
            r.tag = w2;
            s_.requests.push_back(r);
            // A status check answers the device's own sum of what it took as fes_crc,
            // and its status, 0 for good, as media_crc.
            auto found = s_.finished_series.find(w2 & ~kFinishFlag);
            std::uint32_t sum = found == s_.finished_series.end() ? 0 : found->second;
            bool bad = s_.verify == VerifyFault::Status || s_.verify == VerifyFault::Both;
            std::vector<std::uint8_t> a;
            put32(a, kVerifyFlag);
            put32(a, sum);
            put32(a, bad ? kBadStatus : 0);
            answer(std::move(a));
            return;
        }
        case 0x20E:
            no_params();
            s_.requests.push_back(r);
            // Without a configured flash size, the storage size in 512-byte sectors.
            word_answer(c_.flash_size.value_or(static_cast<std::uint32_t>(c_.storage_bytes / 512)));
            return;
        case 0x230:
            no_params();
            s_.requests.push_back(r);
            word_answer(c_.secure_state);
            return;
        case 0x232: {
            no_params();
            s_.requests.push_back(r);
            // 129-byte answer with chip_id copied in, truncated or zero-padded.
            std::vector<std::uint8_t> id(129, 0);
            std::memcpy(id.data(), c_.chip_id.data(), std::min<std::size_t>(c_.chip_id.size(), id.size()));
            answer(std::move(id));
            return;
        }
        default:
            violation(fmt::format("unknown FES command {:#x}", r.command));
            s_.requests.push_back(r);
            queue_status(1);
        }
    }

    // Three words: the flag (0 when the range falls outside storage), the sum, and the sum again.
    // Under a Data or Both fault the third is XORed with 0x5A5A5A5A so the two disagree.
    std::vector<std::uint8_t> verify_answer(bool valid, std::uint32_t sum) const {
        bool bad = s_.verify == VerifyFault::Data || s_.verify == VerifyFault::Both;
        std::vector<std::uint8_t> a;
        put32(a, valid ? kVerifyFlag : 0);
        put32(a, sum);
        put32(a, bad ? sum ^ 0x5A5A5A5A : sum);
        return a;
    }

    // Records every request. tool_mode_switch forces an immediate switch after the drain.
    // Otherwise, with next_mode_delay set, next 2 or 5 return in mode 1, 3 leaves, 4 returns in
    // mode 2, each after that delay; other values change nothing.
    void tool_mode(std::uint32_t tool, std::uint32_t next) {
        s_.tool_modes.push_back({tool, next});
        if (s_.tool_mode_switch) {
            s_.change_when_drained = BusChange{false, *s_.tool_mode_switch};
            return;
        }
        if (!c_.next_mode_delay) return;
        const auto delay = *c_.next_mode_delay;
        // The board finishes its flashing service before it goes.
        switch (next) {
        case 2:  // reboot
        case 5:  // boot
            s_.change_when_drained = BusChange{false, 1, delay};
            break;
        case 3:  // poweroff
            s_.change_when_drained = BusChange{true, 0, delay};
            break;
        case 4:  // reupdate
            s_.change_when_drained = BusChange{false, 2, delay};
            break;
        default:
            break;
        }
    }

    // Reads or writes `data` where the tag says; false when it falls outside storage.
    std::uint32_t physical_sector(std::uint32_t address) const { return address + c_.logic_offset; }

    // A tag whose low 15 bits are zero addresses 512-byte storage sectors; otherwise kTagDram
    // reaches device memory and any tag gets a byte-offset area of its own. Returns false only for
    // out-of-range storage or a departure during a write.
    bool target_io(std::uint32_t address, std::uint32_t tag, std::span<std::uint8_t> data, bool write) {
        std::uint32_t base = tag & ~kFinishFlag;
        if ((base & 0x7FFF) == 0) {
            std::uint64_t offset = static_cast<std::uint64_t>(physical_sector(address)) * 512;
            if (offset > c_.storage_bytes || data.size() > c_.storage_bytes - offset) return false;
            if (!write) {
                s_.storage.read(offset, data);
                return true;
            }
            const auto& limit = c_.vanish_after_storage_bytes;
            // For example, a limit of 1000 with 900 written and a 512-byte piece keeps 100 bytes,
            // then the board leaves.
            if (limit && s_.storage_written + data.size() >= *limit) {
                // The board leaves in the middle of the data: what came before stays.
                auto kept = static_cast<std::size_t>(*limit - std::min(*limit, s_.storage_written));
                s_.storage.write(offset, data.first(kept));
                s_.storage_written += kept;
                leave_bus(s_);
                return false;
            }
            s_.storage.write(offset, data);
            s_.storage_written += data.size();
            return true;
        }
        if (base == kTagDram) {
            if (write) memory_write(s_.memory, address, data);
            else memory_read(s_.memory, address, data);
        }
        // DRAM-tag reads come from memory alone, but its writes also land in an area, so they
        // appear in areas() and dumps.
        if (!write) {
            if (base != kTagDram) s_.areas[base].read(address, data);
            return true;
        }
        if (!s_.areas.contains(base)) s_.area_order.push_back(base);
        s_.areas[base].write(address, data);
        auto& end = s_.area_ends[base];
        end = std::max(end, std::uint64_t{address} + data.size());
        return true;
    }

    // Byte-addressed tags (boot files, partition table, ...) are checked afterwards by
    // their tag, so their series are summed; sector data is checked by range instead.
    bool fes_down_data(std::vector<std::uint8_t>& data) {
        const Request& r = s_.fes_down;
        std::uint32_t base = r.tag & ~kFinishFlag;
        // Byte-offset tags only. The series is summed across its pieces, and at the piece with the
        // finish flag its sum moves to finished_series for the status check.
        if ((base & 0x7FFF) != 0) {
            auto& series = s_.open_series[base];
            series.add(data);
            if (r.tag & kFinishFlag) {
                s_.finished_series[base] = series.sum;
                s_.open_series.erase(base);
            }
        }
        return target_io(r.address, r.tag, data, true);
    }

    SimDevice::State& s_;
    const DeviceConfig& c_;
};

// ---------------------------------------------------------------- host side

struct FaultDecision {
    // An empty kind means no failure fault; delay is the total of all Delay faults that fired.
    std::optional<FaultKind> kind;
    std::chrono::milliseconds delay{0};
};

// Considers only transport faults matching the direction, and each counts this transfer in seen.
// Delays add up; of the other kinds the first in list order decides, though later ones still count
// as fired.
FaultDecision pick_fault(SimDevice::State& s, Direction d) {
    FaultDecision decision;
    for (auto& f : s.faults) {
        if (f.fault.kind == FaultKind::WrongStatus || f.fault.kind == FaultKind::BadMagic) continue;
        if (f.fault.direction != Direction::Any && f.fault.direction != d) continue;
        std::uint64_t index = f.seen++;
        if (index < f.fault.after_transfers || (f.fault.times != 0 && f.fired >= f.fault.times)) continue;
        ++f.fired;
        if (f.fault.kind == FaultKind::Delay) decision.delay += f.fault.delay;
        else if (!decision.kind) decision.kind = f.fault.kind;
    }
    return decision;
}

// The link model. A USB 2.0 high-speed bulk transfer moves whole packets of up to 512
// bytes, so a transfer is charged its bytes rounded up to whole packets, at least one
// (a 13-byte status block or an empty transfer costs a full packet), at the link's
// rate, which stands for the payload rate a real board reaches. The charge runs on a
// virtual clock kept as its lead over real time: each transfer adds its charge less
// the real time the simulation took to move it, and the host is held back only once
// the lead passes kLinkSlack, down to half of it. What the host does between
// transfers passes on both clocks alike, so a run lasts its host work plus its
// charges; a sleep's overshoot is paid back from later charges, not added to them.
constexpr std::uint64_t kPacketBytes = 512;
constexpr std::chrono::microseconds kLinkSlack{2000};

// For example, 1000 bytes at 1,000,000 B/s is 2 packets, so 1024 bytes and 1.024 ms are charged.
// Once the lead exceeds 2 ms, it sleeps the lead minus 1 ms, and any overshoot of that sleep is
// taken off the lead.
void pace_link(SimDevice::State& s, std::unique_lock<std::mutex>& lock, std::size_t moved,
               std::chrono::steady_clock::time_point started) {
    const std::uint64_t packets = std::max<std::uint64_t>(1, (moved + kPacketBytes - 1) / kPacketBytes);
    const auto cost = std::chrono::nanoseconds(static_cast<std::int64_t>(packets * kPacketBytes * 1'000'000'000ull / s.bytes_per_second));
    s.link_charged += cost;
    s.link_ahead += cost - (std::chrono::steady_clock::now() - started);
    if (s.link_ahead <= kLinkSlack) return;
    const auto nap = s.link_ahead - kLinkSlack / 2;
    s.link_ahead -= nap;
    // Unlocked while sleeping so other calls and test threads are not blocked.
    lock.unlock();
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(nap);
    const auto overshoot = std::chrono::steady_clock::now() - before - nap;
    lock.lock();
    s.link_ahead -= overshoot;
}

// Shared by both directions: gate, faults, the move itself, link speed, records.
template <typename Move>
Transfer run_transfer(SimDevice::State& s, DramOutcome dram, std::uint64_t generation, Direction d, std::size_t length,
                      Move&& move) {
    // Order matters: gate wait, generation check, due bus changes (which may end this connection),
    // DRAM, faults, then the move. Generation is rechecked after every unlocked wait because a
    // reset or departure may happen meanwhile.
    std::unique_lock lock(s.mu);
    if (s.gate_closed) {
        ++s.held;
        s.cv.notify_all();
        // Also wakes on destruction, departure or re-enumeration, so a held transfer never waits
        // on a link that is gone.
        s.cv.wait(lock, [&] { return !s.gate_closed || s.destroyed || !s.present || s.generation != generation; });
        --s.held;
        s.cv.notify_all();
    }
    if (s.destroyed || !s.present || s.generation != generation) return {Transfer::Status::NoDevice, 0};
    settle_bus(s);
    if (!s.present || s.generation != generation) return {Transfer::Status::NoDevice, 0};
    settle_dram(s, dram);
    FaultDecision fault = pick_fault(s, d);
    if (fault.delay.count() > 0) {
        lock.unlock();
        std::this_thread::sleep_for(fault.delay);
        lock.lock();
        if (s.destroyed || !s.present || s.generation != generation) return {Transfer::Status::NoDevice, 0};
    }
    Transfer result;
    // Stall and Vanish act without moving or recording bytes; ZeroLength records an empty entry.
    if (fault.kind == FaultKind::Stall) return {Transfer::Status::Stall, 0};
    if (fault.kind == FaultKind::Vanish) {
        leave_bus(s);
        return {Transfer::Status::NoDevice, 0};
    }
    if (fault.kind == FaultKind::ZeroLength) {
        s.record(d, nullptr, 0);
        return {Transfer::Status::Ok, 0};
    }
    std::size_t allowed = length;
    // Short moves half the length, at least 1; for example, 13 gives 6.
    if (fault.kind == FaultKind::Short) allowed = std::max<std::size_t>(1, length / 2);
    const auto started = std::chrono::steady_clock::now();
    result = move(allowed);
    if (result.status != Transfer::Status::Ok) return result;
    // Paces only successful moves, by the bytes actually moved.
    if (s.bytes_per_second > 0) pace_link(s, lock, result.moved, started);
    return result;
}

}  // namespace

// generation is the one the connection opened under. Under a Short fault the device sees only the
// allowed prefix; the rest of the buffer never reaches it.
Transfer SimDevice::host_out(std::uint64_t generation, const std::uint8_t* data, std::size_t length) {
    State& s = *state_;
    return run_transfer(s, config_.dram, generation, Direction::Out, length, [&](std::size_t allowed) {
        s.record(Direction::Out, data, allowed);
        Engine(s, config_).out_bytes(data, allowed);
        return Transfer{Transfer::Status::Ok, allowed};
    });
}

// Hands out at most one queued message per transfer. A 512-byte read with a 13-byte status block
// at the front returns 13; a shorter read leaves the rest of the message for the next read.
Transfer SimDevice::host_in(std::uint64_t generation, std::uint8_t* buffer, std::size_t length) {
    State& s = *state_;
    return run_transfer(s, config_.dram, generation, Direction::In, length, [&](std::size_t allowed) {
        if (s.in_messages.empty()) {
            // A real host would wait here until its time-out; say so at once.
            s.violations.push_back(fmt::format("IN transfer of {} bytes while the device has nothing to send", allowed));
            return Transfer{Transfer::Status::Timeout, 0};
        }
        auto& front = s.in_messages.front();
        std::size_t n = std::min(allowed, front.size());
        std::memcpy(buffer, front.data(), n);
        s.record(Direction::In, front.data(), n);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty()) s.in_messages.pop_front();
        // Taking the last queued byte starts any change waiting for the drain.
        if (s.in_messages.empty() && s.change_when_drained) drained(s);
        return Transfer{Transfer::Status::Ok, n};
    });
}

// ---------------------------------------------------------------- checksum

std::uint32_t naive_add_sum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) sum += le32(&data[i]);
    std::uint32_t tail = 0;
    for (std::size_t k = 0; i + k < data.size(); ++k) tail |= std::uint32_t(data[i + k]) << (8 * k);
    return sum + tail;
}

}  // namespace quorvane::sim
