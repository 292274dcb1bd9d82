// What mrbpack's image jobs share: the budget of threads and the one
// progress line for the whole batch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace texcodec::mrbpack {

// Threads the batch may keep busy. Each compression call takes what is free
// (at least one, up to what it can use) for as long as it runs, so that the
// calls in flight together never exceed the budget.
class ThreadBudget {
public:
    explicit ThreadBudget(uint32_t threads) : free_(threads > 0 ? threads : 1) {}

    // Blocks until at least one thread is free; takes up to wanted of them.
    uint32_t Take(uint32_t wanted);
    void Give(uint32_t threads);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint32_t free_;
};

// One line on standard error, redrawn in place: a bar over the whole batch,
// images done of the total, the share of blocks done and the megapixels per
// second compressed so far. Safe to call from every thread; draws nothing
// when disabled (standard error is not a terminal).
class BatchProgress {
public:
    BatchProgress(size_t images, bool enabled);

    // Announces an image's levels (blocks per level) once it is decoded;
    // returns its handle.
    size_t AddImage(const std::vector<double>& levelBlocks);
    // A level's share done, 0 to 1.
    void SetLevelDone(size_t image, size_t level, double fraction);
    // The image has ended, written or failed.
    void FinishImage(size_t image);
    // Prints one line, keeping the progress line intact.
    void Message(const std::string& line);
    // Ends the progress line.
    void Close();

private:
    struct Image {
        std::vector<double> levelBlocks;
        std::vector<double> levelDone;  // fraction per level
    };
    void DrawLocked(bool force);

    std::mutex mutex_;
    const size_t imageCount_;
    const bool enabled_;
    size_t finished_ = 0;
    std::vector<Image> images_;
    double finishedBlocks_ = 0;  // blocks of images that have ended, for the rate
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
    bool drawn_ = false;
};

}  // namespace texcodec::mrbpack
