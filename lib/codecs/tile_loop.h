// The walk over rows of 4x4 tiles that every codec's Compress and Decompress
// share, and the threads that share its rows out.
#pragma once

#include <cstdint>

#include "buffers/block_grid.h"
#include "buffers/codec_buffer.h"
#include "codecs/codec.h"
#include "texcodec.h"

namespace texcodec {

// One pass over rows 0 .. rows - 1: work(context, row) does a row, report
// (null for none) hears of it afterwards and returns true to stop.
struct RowJob {
    void (*work)(void* context, uint32_t row);
    bool (*report)(void* context, uint32_t row);
    void* context;
};

// Runs job.work for every row on up to threadLimit threads, the caller's
// among them; never more threads than rows or than the processor runs at
// once (std::thread::hardware_concurrency), and threads that cannot be
// started are done without. Extra threads live only for the call and run
// under ScopedFloatEnvironment. job.report runs on the caller's thread alone,
// once a row, in row order, as soon as that row and every row above it are
// done. When it returns true no further row is started, rows that other
// threads have already begun are finished, and RunRows returns false.
// An exception from job.report or job.work, on any thread, stops the rows the
// same way; once every worker is joined it leaves RunRows unchanged (the
// caller's own when both threw).
bool RunRows(uint32_t rows, uint32_t threadLimit, const RowJob& job);

// Threads worth starting for a decompression or a layout conversion of
// width x height pixels: those are cheap per pixel, so a small image stays on
// the caller's thread and a large one gets a share of the limit.
uint32_t LightWorkThreads(uint32_t threadLimit, uint32_t width, uint32_t height);

// Converts source into destination (same size, the given buffer types) on up
// to LightWorkThreads threads: cut into bands of whole rows of tiles, each
// converted by its own pair of buffers over the same memory, so every block
// is read and written as one CopyFrom of the whole image would. Small images,
// and a call whose band buffers cannot all be made, take one CopyFrom.
void CopyInBands(CodecBuffer& destination, BufferType destinationType, CodecBuffer& source, BufferType sourceType,
                 uint32_t threadLimit);

// The tile walk: size check, rows of tiles top to bottom, progress and cancel
// after each row when a feedback is given (compression only). row(r) does
// every tile of row r, left to right; rows may run on several threads at once.
template <class Row>
CodecResult ForEachTileRow(const CodecBuffer& source, const CodecBuffer& destination, uint32_t threadLimit,
                           FeedbackProc feedback, intptr_t user1, intptr_t user2, Row row) {
    if (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight())
        return CodecSizeMismatch;
    struct Context {
        Row* row;
        FeedbackProc feedback;
        intptr_t user1, user2;
        uint32_t blocksAcross, blocksDown;
    };
    Context context = {&row, feedback, user1, user2, BlocksAlong(source.GetWidth()), BlocksAlong(source.GetHeight())};
    RowJob job;
    job.work = [](void* c, uint32_t r) { (*static_cast<Context*>(c)->row)(r); };
    job.report = nullptr;
    if (feedback != nullptr) {
        // The share of blocks in the rows above the one just finished, in
        // double and then rounded to float: 0 first, below 100 unless there
        // are 26,214,400 rows or more, where the last reports round to 100.
        job.report = [](void* c, uint32_t r) {
            const Context& it = *static_cast<const Context*>(c);
            const double done = static_cast<double>(r) * it.blocksAcross * 100.0;
            const double total = static_cast<double>(it.blocksAcross) * it.blocksDown;
            return it.feedback(static_cast<float>(done / total), it.user1, it.user2);
        };
    }
    job.context = &context;
    return RunRows(context.blocksDown, threadLimit, job) ? CodecOk : CodecAborted;
}

// ForEachTileRow with the work given per tile: tile(x, y) with (x, y) the
// tile's top-left pixel.
template <class Tile>
CodecResult ForEachTile(const CodecBuffer& source, const CodecBuffer& destination, uint32_t threadLimit,
                        FeedbackProc feedback, intptr_t user1, intptr_t user2, Tile tile) {
    const uint32_t blocksAcross = BlocksAlong(source.GetWidth());
    return ForEachTileRow(source, destination, threadLimit, feedback, user1, user2, [&](uint32_t row) {
        for (uint32_t column = 0; column < blocksAcross; ++column) tile(4 * column, 4 * row);
    });
}

}  // namespace texcodec
