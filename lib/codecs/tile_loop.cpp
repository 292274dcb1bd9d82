#include "codecs/tile_loop.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "buffers/buffer_factory.h"
#include "core/float_environment.h"

namespace texcodec {
namespace {

bool RunSequentially(uint32_t rows, const RowJob& job) {
    for (uint32_t row = 0; row < rows; ++row) {
        job.work(job.context, row);
        if (job.report != nullptr && job.report(job.context, row)) return false;
    }
    return true;
}

// Threads the processor runs at once, read once; 0 when unknown.
uint32_t ProcessorThreads() {
    static const uint32_t count = std::thread::hardware_concurrency();
    return count;
}

// What the threads of one RunRows call share. Rows are handed out in order
// by next; done[r] turns on once row r is completely written.
struct SharedRows {
    const RowJob* job;
    uint32_t rows;
    std::unique_ptr<std::atomic<uint8_t>[]> done;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable rowDone;
    std::exception_ptr failure;  // the first exception a worker's row threw, under mutex

    // Claims the next row, or returns false when none is left.
    bool Claim(uint32_t* row) {
        if (next.load(std::memory_order_relaxed) >= rows) return false;
        *row = next.fetch_add(1, std::memory_order_relaxed);
        return *row < rows;
    }

    void Finish(uint32_t row) {
        done[row].store(1, std::memory_order_release);
        // Taking the lock orders the store before the waiter's check, so the
        // wake-up cannot be lost.
        { std::lock_guard<std::mutex> lock(mutex); }
        rowDone.notify_one();
    }

    void Fail(std::exception_ptr exception) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::move(exception);
        }
        stop.store(true, std::memory_order_release);
        rowDone.notify_one();
    }

    bool IsDone(uint32_t row) const { return done[row].load(std::memory_order_acquire) != 0; }
    bool Stopped() const { return stop.load(std::memory_order_acquire); }
};

void Worker(SharedRows* shared) {
    // A new thread starts in whatever floating-point environment the system
    // gives it; the blocks must not depend on it.
    ScopedFloatEnvironment environment;
    uint32_t row;
    while (!shared->Stopped() && shared->Claim(&row)) {
        try {
            shared->job->work(shared->job->context, row);
        } catch (...) {
            // Carried to the caller's thread, which throws it once every
            // thread has stopped; the row stays unfinished.
            shared->Fail(std::current_exception());
            return;
        }
        shared->Finish(row);
    }
}

// The workers stop claiming rows, finish the ones they hold and are joined,
// however the caller's loop ends.
struct JoinWorkers {
    SharedRows& shared;
    std::vector<std::thread>& workers;
    ~JoinWorkers() {
        shared.stop.store(true, std::memory_order_release);
        for (std::thread& worker : workers) worker.join();
    }
};

}  // namespace

bool RunRows(uint32_t rows, uint32_t threadLimit, const RowJob& job) {
    uint32_t threads = threadLimit < rows ? threadLimit : rows;
    const uint32_t processors = ProcessorThreads();
    if (processors != 0 && threads > processors) threads = processors;
    if (threads <= 1) return RunSequentially(rows, job);
    SharedRows shared;
    shared.job = &job;
    shared.rows = rows;
    shared.done.reset(new (std::nothrow) std::atomic<uint8_t>[rows]());
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads - 1);
    } catch (const std::bad_alloc&) {
        return RunSequentially(rows, job);
    }
    if (!shared.done) return RunSequentially(rows, job);
    bool completed = true;
    {
        JoinWorkers joining{shared, workers};
        for (uint32_t i = 1; i < threads; ++i) {
            try {
                workers.emplace_back(Worker, &shared);
            } catch (const std::system_error&) {
                break;  // the rows are shared among the threads already running
            } catch (const std::bad_alloc&) {
                break;
            }
        }

        // The caller's thread reports every finished row at the head of the
        // order, and otherwise takes rows itself; it waits only when every
        // row is handed out and the next one to report is still being
        // written. An exception from its own row or report leaves through
        // the joining guard.
        bool rowsLeft = true;
        uint32_t reported = 0;
        while (reported < rows) {
            if (shared.Stopped()) break;  // a worker's row threw
            if (shared.IsDone(reported)) {
                if (job.report != nullptr && job.report(job.context, reported)) {
                    completed = false;
                    break;
                }
                ++reported;
                continue;
            }
            uint32_t row;
            if (rowsLeft && shared.Claim(&row)) {
                job.work(job.context, row);
                shared.Finish(row);
                continue;
            }
            rowsLeft = false;
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.rowDone.wait(lock, [&] { return shared.IsDone(reported) || shared.Stopped(); });
        }
    }
    if (shared.failure) std::rethrow_exception(shared.failure);
    return completed;
}

namespace {

struct Bands {
    CodecBuffer* destination;
    CodecBuffer* source;
    BufferType destinationType, sourceType;
    uint32_t bandHeight;
    std::atomic<bool> failed{false};
};

CodecBuffer* BandBuffer(BufferType type, const CodecBuffer& whole, uint32_t y, uint32_t height) {
    return CreateCodecBuffer(type, whole.GetWidth(), height, whole.GetPitch(),
                             whole.GetData() + static_cast<size_t>(y) * whole.GetPitch());
}

void CopyBand(void* context, uint32_t band) {
    Bands& bands = *static_cast<Bands*>(context);
    const uint32_t y = band * bands.bandHeight, height = bands.destination->GetHeight() - y;
    const uint32_t rows = height < bands.bandHeight ? height : bands.bandHeight;
    std::unique_ptr<CodecBuffer> to(BandBuffer(bands.destinationType, *bands.destination, y, rows));
    std::unique_ptr<CodecBuffer> from(BandBuffer(bands.sourceType, *bands.source, y, rows));
    if (!to || !from) {
        bands.failed.store(true, std::memory_order_relaxed);
        return;
    }
    to->CopyFrom(*from);
}

}  // namespace

void CopyInBands(CodecBuffer& destination, BufferType destinationType, CodecBuffer& source, BufferType sourceType,
                 uint32_t threadLimit) {
    const uint32_t width = destination.GetWidth(), height = destination.GetHeight();
    const uint32_t threads = LightWorkThreads(threadLimit, width, height);
    const bool sameSize = source.GetWidth() == width && source.GetHeight() == height;
    if (threads <= 1 || !sameSize || destination.GetData() == nullptr || source.GetData() == nullptr) {
        destination.CopyFrom(source);
        return;
    }
    Bands bands;
    bands.destination = &destination;
    bands.source = &source;
    bands.destinationType = destinationType;
    bands.sourceType = sourceType;
    // Four bands a thread, each a whole number of rows of tiles, so that a
    // slow band does not hold the others up.
    const uint32_t tileRows = BlocksAlong(height);
    const uint32_t tileRowsPerBand = (tileRows + 4 * threads - 1) / (4 * threads);
    bands.bandHeight = 4 * tileRowsPerBand;
    const uint32_t count = (tileRows + tileRowsPerBand - 1) / tileRowsPerBand;
    const RowJob job = {CopyBand, nullptr, &bands};
    RunRows(count, threads, job);
    // Converting again is harmless: every block is rewritten with the same
    // values.
    if (bands.failed.load(std::memory_order_relaxed)) destination.CopyFrom(source);
}

uint32_t LightWorkThreads(uint32_t threadLimit, uint32_t width, uint32_t height) {
    // About a quarter of a millisecond of decoding a thread: less does not
    // pay for starting it.
    constexpr uint64_t kPixelsPerThread = uint64_t{1} << 18;
    const uint64_t worth = uint64_t{width} * height / kPixelsPerThread;
    if (worth <= 1) return 1;
    return worth < threadLimit ? static_cast<uint32_t>(worth) : threadLimit;
}

}  // namespace texcodec
