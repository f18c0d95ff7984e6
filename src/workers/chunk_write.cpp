/*
 * Couples the reader with the chunk's device job through a shared Stream. A few piece buffers
 * cycle from the empty queue to the reader (next_piece), into the full queue (piece_filled), to
 * the job (take_full), and back (give_back). One mutex and condition variable guard every queue
 * and flag, and each change notifies all waiters. The job sets its result once through finish, and
 * the reader stops getting buffers when that result exists or the deadline passes. let_go marks
 * the stream abandoned so a job waiting for input returns. Because the Stream is shared, the job
 * may outlive the ChunkWrite.
 */
#include "workers/chunk_write.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "efex/device.hpp"
#include "workers/block_writer.hpp"

namespace quorvane::workers {

struct ChunkWrite::Stream {
    explicit Stream(std::uint64_t length) : length(length) {
        // For example, a 2.5 MiB chunk needs 3 pieces and gets 3 buffers of 1 MiB, while a
        // 100-byte chunk gets one buffer of 100 bytes. No more than kChunkPieceCount buffers are
        // made, however long the chunk.
        const std::uint64_t pieces = (length + kChunkPieceSize - 1) / kChunkPieceSize;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(pieces, kChunkPieceCount));
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunkPieceSize));
        buffers.assign(count, std::vector<std::uint8_t>(size));
        for (std::size_t i = 0; i < count; ++i) empty.push_back(i);
    }

    const std::uint64_t length;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::deque<std::size_t> empty;
    std::deque<std::pair<std::size_t, std::size_t>> full;  // buffer, bytes
    std::uint64_t handed_over = 0;                          // reader side
    std::optional<std::size_t> filling;                     // reader side
    bool abandoned = false;
    // Set once by finish; any later outcome is dropped.
    std::optional<Waited<std::uint64_t>> result;

    void finish(Waited<std::uint64_t> outcome) {
        {
            std::lock_guard lock(mutex);
            if (result) return;
            result.emplace(std::move(outcome));
        }
        changed.notify_all();
    }

    // Writer side: the next filled piece, or nothing once the reader has let go.
    std::optional<std::pair<std::size_t, std::size_t>> take_full() {
        std::unique_lock lock(mutex);
        // Returns nothing only when abandoned with no full piece left. Pieces queued before let_go
        // are still delivered.
        changed.wait(lock, [&] { return !full.empty() || abandoned; });
        if (full.empty()) return std::nullopt;
        auto piece = full.front();
        full.pop_front();
        return piece;
    }

    void give_back(std::size_t buffer) {
        {
            std::lock_guard lock(mutex);
            empty.push_back(buffer);
        }
        changed.notify_all();
    }

    void let_go() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        changed.notify_all();
    }
};

namespace {

bridge::EfexError abandoned_error() { return {-1, "TaskError", "the chunk's input was abandoned"}; }

// The chunk's device job as the blocking pool holds it. One that the pool drops
// unrun reports that as a failed job.
class ChunkJob {
public:
    ChunkJob(std::shared_ptr<ChunkWrite::Stream> stream, ChunkTarget target)
        : stream_(std::move(stream)), target_(std::move(target)) {}
    ChunkJob(ChunkJob&&) noexcept = default;
    ChunkJob& operator=(ChunkJob&&) = delete;
    ~ChunkJob() {
        // Fires only for a job destroyed while still holding its stream, that is, one the pool
        // never ran. operator() and a move both leave stream_ empty.
        if (stream_) stream_->finish(JobFailed{"the chunk's device job was dropped before it ran"});
    }

    void operator()() {
        // Moving the stream out disarms the destructor's drop report, because this call finishes
        // the stream itself.
        auto stream = std::move(stream_);
        try {
            auto written = efex::run_device_job([&](flashwire::DeviceConnection& connection) { return send(*stream, connection); });
            if (written.ok()) {
                stream->finish(written.value());
            } else {
                stream->finish(written.error());
            }
        } catch (const std::exception& e) {
            stream->finish(JobFailed{std::string("the chunk's device job failed: ") + e.what()});
        } catch (...) {
            stream->finish(JobFailed{"the chunk's device job failed"});
        }
    }

private:
    efex::Outcome<std::uint64_t> send(ChunkWrite::Stream& stream, flashwire::DeviceConnection& connection) {
        const ProgressContext progress{target_.app.get(), target_.partition_name, target_.bytes_before, target_.total_bytes};
        FesDownWriter writer(connection, target_.length, target_.start_sector, kFlashTagIndex, kFesDownCommand, progress);
        // Each buffer goes back to the empty queue right after its send, even a failed one, so the
        // reader can refill it while the next piece goes out.
        while (writer.sent() < target_.length) {
            auto piece = stream.take_full();
            if (!piece) return abandoned_error();
            auto sent = writer.send(std::span(stream.buffers[piece->first]).first(piece->second));
            stream.give_back(piece->first);
            if (!sent) return efex::to_efex_error(sent.error());
        }
        return writer.sent();
    }

    std::shared_ptr<ChunkWrite::Stream> stream_;
    ChunkTarget target_;
};

}  // namespace

ChunkWrite::ChunkWrite(ChunkTarget target, std::uint64_t deadline_secs, bridge::Runtime& runtime)
    : stream_(std::make_shared<Stream>(target.length)) {
    // The job holds its own reference to the stream, so the stream lives until both the job and
    // this object are gone.
    runtime.spawn_blocking(ChunkJob(stream_, std::move(target)));
    deadline_ = efex::deadline_after(efex::Clock::now(), deadline_secs);
}

// Without this, a job waiting in take_full for pieces that will never come would block forever.
ChunkWrite::~ChunkWrite() { stream_->let_go(); }

std::span<std::uint8_t> ChunkWrite::next_piece() {
    Stream& s = *stream_;
    std::unique_lock lock(s.mutex);
    // Checked before waiting: once every byte is handed over, the reader gets an empty span at
    // once instead of waiting for a buffer until the deadline.
    if (s.handed_over >= s.length) return {};
    s.changed.wait_until(lock, deadline_, [&] { return !s.empty.empty() || s.result.has_value(); });
    // An empty queue after the wait, with no result, means the deadline passed.
    if (s.result || s.empty.empty()) return {};
    const std::size_t buffer = s.empty.front();
    s.empty.pop_front();
    s.filling = buffer;
    // The last piece is the remainder. For example, a 2.5 MiB chunk with 2 MiB handed over gets a
    // 0.5 MiB span.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(s.length - s.handed_over, kChunkPieceSize));
    return std::span(s.buffers[buffer]).first(size);
}

void ChunkWrite::piece_filled() {
    Stream& s = *stream_;
    {
        std::lock_guard lock(s.mutex);
        // Requires a preceding next_piece that returned a non-empty span, since only that sets
        // filling.
        const std::size_t buffer = *s.filling;
        // Gives the same size next_piece handed out, because handed_over has not changed between
        // the two calls.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(s.length - s.handed_over, kChunkPieceSize));
        s.full.emplace_back(buffer, size);
        s.handed_over += size;
        s.filling.reset();
    }
    s.changed.notify_all();
}

void ChunkWrite::abandon() { stream_->let_go(); }

Waited<std::uint64_t> ChunkWrite::wait() {
    Stream& s = *stream_;
    std::unique_lock lock(s.mutex);
    s.changed.wait_until(lock, deadline_, [&] { return s.result.has_value(); });
    // A result that arrived just as the deadline passed is still returned.
    if (s.result) return *s.result;
    return DeadlinePassed{};
}

}  // namespace quorvane::workers
