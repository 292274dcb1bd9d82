/*
 * Keeps concurrent image jobs within one thread count and shows their combined progress. A job
 * borrows threads with Take and hands the same number back with Give, which wakes the jobs
 * waiting. The progress methods each hold one mutex while they touch the counts or the terminal,
 * and DrawLocked, which expects that mutex held, turns the counts into the line.
 */
#include "batch.h"

#include <algorithm>
#include <cstdio>

namespace texcodec::mrbpack {

uint32_t ThreadBudget::Take(uint32_t wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return free_ > 0; });
    // A request of 0 counts as 1, and the wait has made free_ at least 1, so the result is never
    // 0. With 3 free, wanting 8 takes 3; the caller has to give back that result, not what it
    // asked for.
    const uint32_t taken = std::min(std::max(wanted, 1u), free_);
    free_ -= taken;
    return taken;
}

void ThreadBudget::Give(uint32_t threads) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_ += threads;
    }
    // One return can satisfy several waiters, so all are woken.
    freed_.notify_all();
}

BatchProgress::BatchProgress(size_t images, bool enabled)
    : imageCount_(images), enabled_(enabled), start_(std::chrono::steady_clock::now()) {
    std::lock_guard<std::mutex> lock(mutex_);
    DrawLocked(true);
}

size_t BatchProgress::AddImage(const std::vector<double>& levelBlocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    images_.push_back({levelBlocks, std::vector<double>(levelBlocks.size(), 0.0)});
    return images_.size() - 1;
}

void BatchProgress::SetLevelDone(size_t image, size_t level, double fraction) {
    std::lock_guard<std::mutex> lock(mutex_);
    images_[image].levelDone[level] = fraction;
    DrawLocked(false);
}

void BatchProgress::FinishImage(size_t image) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    // SIZE_MAX stands for an image that was never announced. For the others the blocks done move
    // into the running total before the lists are emptied; DrawLocked then finds a total of 0 for
    // this image and cannot count it twice.
    if (image != SIZE_MAX) {
        Image& entry = images_[image];
        for (size_t i = 0; i < entry.levelBlocks.size(); ++i) finishedBlocks_ += entry.levelBlocks[i] * entry.levelDone[i];
        entry.levelBlocks.clear();
        entry.levelDone.clear();
    }
    DrawLocked(true);
}

void BatchProgress::Message(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (enabled_ && drawn_) std::fputs("\r\x1b[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (enabled_) DrawLocked(true);
}

void BatchProgress::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) return;
    DrawLocked(true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void BatchProgress::DrawLocked(bool force) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    drawn_ = true;

    // Images still in flight count with the share of their blocks done.
    double share = static_cast<double>(finished_);
    double blocksDone = finishedBlocks_;
    for (const Image& image : images_) {
        double total = 0, done = 0;
        for (size_t i = 0; i < image.levelBlocks.size(); ++i) {
            total += image.levelBlocks[i];
            done += image.levelBlocks[i] * image.levelDone[i];
        }
        if (total > 0) share += done / total;
        blocksDone += done;
    }
    // With 4 images, 1 finished and another half done, share is 1.5 and fraction 0.375: permille
    // 375, 12 of 32 cells filled.
    const double fraction = imageCount_ > 0 ? std::min(share / static_cast<double>(imageCount_), 1.0) : 1.0;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double megapixels = blocksDone * 16.0 / 1e6;
    constexpr int kBarWidth = 32;
    const int permille = static_cast<int>(fraction * 1000.0);
    const int filled = permille * kBarWidth / 1000;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %zu/%zu images %5.1f%% %7.2f MP/s", bar, finished_, imageCount_,
                 static_cast<double>(permille) / 10.0, seconds > 0 ? megapixels / seconds : 0.0);
    std::fflush(stderr);
}

}  // namespace texcodec::mrbpack
