#include "pack.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "asset_pack.h"
#include "image_io.h"
#include "mipmaps.h"
#include "murb_writer.h"
#include "output_file.h"
#include "texcodec.h"
#include "texture_record.h"

namespace texcodec::mrbpack {
namespace {

using texcodec::tools::ImageArgb8;
using texcodec::tools::ImageArgb8View;

// The largest image whose 8-bit pixels a Texture's 32-bit dataSize can hold.
constexpr uint64_t kMaxPixels = UINT32_MAX / 4;

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

uint32_t BlockRows(uint32_t height) { return texcodec::tools::BlocksAlong(height); }

// The levels of one image and which of them still need their pixels.
struct Chain {
    std::mutex mutex;
    std::condition_variable built;
    texcodec::tools::DecodedImage top;  // level 1's pixels
    std::vector<ImageArgb8> smaller;   // levels 2, 3, ...; smaller[i] is level i + 2
    std::vector<bool> isBuilt;         // per level
    std::vector<bool> isCompressed;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::string> errors;  // per level, empty when it went well
    std::string buildError;           // set when a level could not be built

    ImageArgb8View View(size_t level) const {
        if (level == 0) return {top.width(), top.height(), top.pitch(), top.bits()};
        return texcodec::tools::ViewOf(smaller[level - 1]);
    }

    // A level's pixels are needed until it is compressed and the next level
    // has been built from it.
    void FreeIfDoneLocked(size_t level) {
        const bool nextBuilt = level + 1 >= isBuilt.size() || isBuilt[level + 1];
        if (!isCompressed[level] || !nextBuilt) return;
        if (level == 0) {
            top.Release();
        } else {
            smaller[level - 1].pixels.clear();
            smaller[level - 1].pixels.shrink_to_fit();
        }
    }
};

// Tells the progress line that the image has ended, however it ends.
struct ProgressClosing {
    BatchProgress* progress;
    size_t image;
    ~ProgressClosing() { progress->FinishImage(image); }
};

struct ProgressTicket {
    BatchProgress* progress;
    size_t image;
    size_t level;
};

bool ReportLevelProgress(float percent, intptr_t user1, intptr_t /*user2*/) {
    const ProgressTicket* ticket = reinterpret_cast<const ProgressTicket*>(user1);
    ticket->progress->SetLevelDone(ticket->image, ticket->level, static_cast<double>(percent) / 100.0);
    return false;
}

// Compresses one level (any uncompressed record) into blocks; returns the
// reason on failure.
std::string CompressRecord(const Texture& source, uint32_t levelNumber, const PackSettings& settings,
                           ThreadBudget* budget, const ProgressTicket* ticket, std::vector<uint8_t>* blocks) {
    const std::string name = "level " + std::to_string(levelNumber) + " (" + SizeText(source.width, source.height) + ")";
    Texture destination = texcodec::tools::TextureRecord(source.width, source.height, settings.format);
    const uint32_t bytes = CalculateBufferSize(&destination);
    if (bytes == 0) return name + " is too large to compress";
    blocks->assign(bytes, 0);
    destination.data = blocks->data();
    destination.dataSize = bytes;

    CompressOptions options = {};
    // The size-48 record says all unless a level or a flag is asked for.
    const bool needsLevelRecord = settings.level != 0 || settings.flags != 0;
    options.size = needsLevelRecord ? TEXCODEC_COMPRESS_OPTIONS_SIZE_56 : TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
    options.searchForm = settings.searchForm;
    options.level = settings.level;
    options.flags = settings.flags;
    const uint32_t threads = budget->Take(BlockRows(source.height));
    options.threads = static_cast<int32_t>(threads);
    const int32_t result = ConvertTexture(&source, &destination, &options, ticket ? ReportLevelProgress : nullptr,
                                          reinterpret_cast<intptr_t>(ticket), 0);
    budget->Give(threads);
    if (result != ConvertOk) return "compressing " + name + " failed with result " + std::to_string(result);
    return std::string();
}

// Compresses one 8-bit level into blocks; returns the reason on failure.
std::string CompressLevel(const ImageArgb8View& level, uint32_t levelNumber, const PackSettings& settings,
                          ThreadBudget* budget, const ProgressTicket* ticket, std::vector<uint8_t>* blocks) {
    const uint64_t sourceBytes = static_cast<uint64_t>(level.pitch) * level.height;
    if (sourceBytes > UINT32_MAX || level.pitch > UINT32_MAX)
        return "level " + std::to_string(levelNumber) + " (" + SizeText(level.width, level.height) +
               ") is too large to compress";
    const Texture source = texcodec::tools::TextureRecord(level.width, level.height, FormatArgb8,
                                                         const_cast<uint8_t*>(level.bits),
                                                         static_cast<uint32_t>(sourceBytes),
                                                         static_cast<uint32_t>(level.pitch));
    return CompressRecord(source, levelNumber, settings, budget, ticket, blocks);
}

// Writes the file's bytes through pending; the levels are freed once those
// bytes are built, before they are written.
bool WriteOutput(texcodec::tools::PendingOutput* pending, const PackSettings& settings, uint32_t width,
                 uint32_t height, std::vector<std::vector<uint8_t>>* levels, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!texcodec::tools::ContainerBytes(settings.container, settings.format, width, height, *levels,
                                         settings.containerOptions, &bytes, error))
        return false;
    levels->clear();
    return pending->Write(bytes.data(), bytes.size(), error);
}

std::string LevelsError(uint32_t levels, uint32_t fullCount, uint32_t width, uint32_t height) {
    return "--levels " + std::to_string(levels) + " is more than the " + std::to_string(fullCount) +
           " levels of a " + SizeText(width, height) + " image";
}

// The full-precision path: the image as its file holds it (8-bit, 16-bit
// or float), the whole chain built by texcodec_assets, then each level
// compressed in turn with the threads of the budget.
bool PackWithAssets(const std::string& input, texcodec::tools::PendingOutput* pending, const PackSettings& settings,
                    Texture image, ThreadBudget* budget, BatchProgress* progress, ProgressClosing* closing,
                    std::string* error) {
    const uint32_t width = image.width, height = image.height;
    const uint32_t fullCount = MipLevelCount(width, height);
    if (settings.levels > fullCount) {
        *error = LevelsError(settings.levels, fullCount, width, height);
        return false;
    }
    const uint32_t levelCount = settings.levels != 0 ? settings.levels : fullCount;
    std::vector<std::vector<uint8_t>> pixels(levelCount);
    std::vector<Texture> levels;
    std::vector<double> levelBlocks;
    for (uint32_t i = 0; i < levelCount; ++i) {
        Texture level = texcodec::tools::TextureRecord(MipLevelDimension(width, i), MipLevelDimension(height, i),
                                                        image.format);
        level.dataSize = CalculateBufferSize(&level);
        pixels[i].resize(level.dataSize);
        level.data = pixels[i].data();
        levels.push_back(level);
        levelBlocks.push_back(static_cast<double>(texcodec::tools::BlocksAlong(level.width)) *
                              static_cast<double>(BlockRows(level.height)));
    }
    std::vector<uint8_t> source(image.dataSize);
    image.data = source.data();
    int32_t result = ReadImageFile(input.c_str(), kMaxPixels, &image);
    if (result != AssetsOk) {
        *error = AssetsResultText(result);
        return false;
    }
    const size_t handle = progress->AddImage(levelBlocks);
    closing->image = handle;
    MipOptions mips = settings.mips;
    mips.levelCount = levelCount;
    result = BuildMipChain(&image, &mips, levels.data(), levelCount);
    if (result != AssetsOk) {
        *error = std::string("mipmaps: ") + AssetsResultText(result);
        return false;
    }
    source = std::vector<uint8_t>();
    std::vector<std::vector<uint8_t>> blocks(levelCount);
    for (uint32_t i = 0; i < levelCount; ++i) {
        const ProgressTicket ticket{progress, handle, i};
        const std::string failure = CompressRecord(levels[i], i + 1, settings, budget, &ticket, &blocks[i]);
        progress->SetLevelDone(handle, i, 1.0);
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        pixels[i] = std::vector<uint8_t>();
    }
    if (!WriteOutput(pending, settings, width, height, &blocks, error)) return false;
    return pending->Commit(error);
}

}  // namespace

bool IsTodaysChain(const PackSettings& settings) {
    const MipOptions& m = settings.mips;
    return m.filter == MipFilterBox && m.colourSpace == MipAsStored &&
           (m.alpha == MipAlphaDefault || m.alpha == MipAlphaSeparate) && m.normalMap == 0 && m.alphaCutoff == 0.0f &&
           m.edge == MipEdgeClamp;
}

bool PackImage(const std::string& input, const std::string& output, const PackSettings& settings,
               ThreadBudget* budget, BatchProgress* progress, std::string* error) {
    // The temporary comes first: an output that cannot be written is known
    // before the image is decoded.
    ProgressClosing closing{progress, SIZE_MAX};
    texcodec::tools::PendingOutput pending;
    if (!pending.Open(output, error)) return false;

    if (!texcodec::tools::ContainerHolds(settings.container, settings.format, settings.containerOptions.srgb != 0,
                                         settings.containerOptions.premultiplied != 0, error))
        return false;
    // Files of 16-bit or float samples, and every chain but today's, take
    // the full-precision path. A file whose header cannot be read takes the
    // streaming path with today's chain, whose reader says why.
    Texture image = {};
    image.size = TEXCODEC_TEXTURE_SIZE;
    const int32_t probed = ReadImageFile(input.c_str(), kMaxPixels, &image);
    if (probed == AssetsOutOfMemory) throw std::bad_alloc();
    if (probed == AssetsOk && (image.format != FormatArgb8 || !IsTodaysChain(settings)))
        return PackWithAssets(input, &pending, settings, image, budget, progress, &closing, error);
    if (probed != AssetsOk && !IsTodaysChain(settings)) {
        *error = AssetsResultText(probed);
        return false;
    }

    Chain chain;
    if (!texcodec::tools::DecodeImage(input, kMaxPixels, &chain.top, error)) return false;
    const uint32_t width = chain.top.width(), height = chain.top.height();
    if (width == 0 || height == 0) {
        *error = "image has no pixels";
        return false;
    }
    const uint32_t fullCount = texcodec::tools::MipLevelCount(width, height);
    if (settings.levels > fullCount) {
        *error = LevelsError(settings.levels, fullCount, width, height);
        return false;
    }
    const size_t levelCount = settings.levels != 0 ? settings.levels : fullCount;
    chain.smaller.resize(levelCount - 1);
    chain.isBuilt.assign(levelCount, false);
    chain.isBuilt[0] = true;
    chain.isCompressed.assign(levelCount, false);
    chain.blocks.resize(levelCount);
    chain.errors.resize(levelCount);

    std::vector<double> levelBlocks;
    for (uint32_t level = 1; level <= levelCount; ++level) {
        const uint32_t w = texcodec::tools::MipLevelSize(width, level), h = texcodec::tools::MipLevelSize(height, level);
        levelBlocks.push_back(static_cast<double>(texcodec::tools::BlocksAlong(w)) * static_cast<double>(BlockRows(h)));
    }
    const size_t handle = progress->AddImage(levelBlocks);
    closing.image = handle;
    std::vector<ProgressTicket> tickets;
    for (size_t level = 0; level < levelCount; ++level) tickets.push_back({progress, handle, level});

    // One thread builds the chain level by level while the levels already
    // built are compressed, each on a thread of its own. A thread that cannot
    // be started (no thread, or no memory for it or for the list) runs its
    // work on this one instead; the threads started are joined however this
    // function is left.
    std::vector<std::thread> threads;
    struct Joining {
        std::vector<std::thread>& threads;
        ~Joining() {
            for (std::thread& thread : threads) thread.join();
        }
    } joining{threads};
    auto start = [&threads](auto work) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            work();
        } catch (const std::bad_alloc&) {
            work();
        }
    };
    start([&chain, levelCount] {
        for (size_t level = 1; level < levelCount; ++level) {
            try {
                ImageArgb8 next = texcodec::tools::DownsampleBox(chain.View(level - 1));
                std::lock_guard<std::mutex> lock(chain.mutex);
                chain.smaller[level - 1] = std::move(next);
                chain.isBuilt[level] = true;
                chain.FreeIfDoneLocked(level - 1);
            } catch (const std::bad_alloc&) {
                std::lock_guard<std::mutex> lock(chain.mutex);
                chain.buildError = "out of memory building level " + std::to_string(level + 1);
            }
            chain.built.notify_all();
            if (!chain.buildError.empty()) return;
        }
    });
    for (size_t level = 0; level < levelCount; ++level) {
        start([&, level] {
            ImageArgb8View view;
            {
                std::unique_lock<std::mutex> lock(chain.mutex);
                chain.built.wait(lock, [&] { return chain.isBuilt[level] || !chain.buildError.empty(); });
                if (!chain.isBuilt[level]) return;
                view = chain.View(level);
            }
            std::string failure;
            try {
                failure = CompressLevel(view, static_cast<uint32_t>(level + 1), settings, budget, &tickets[level],
                                        &chain.blocks[level]);
            } catch (const std::bad_alloc&) {
                failure = "out of memory compressing level " + std::to_string(level + 1);
            }
            progress->SetLevelDone(handle, level, 1.0);
            std::lock_guard<std::mutex> lock(chain.mutex);
            chain.errors[level] = failure;
            chain.isCompressed[level] = true;
            chain.FreeIfDoneLocked(level);
        });
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    if (!chain.buildError.empty()) {
        *error = chain.buildError;
        return false;
    }
    for (const std::string& failure : chain.errors) {
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
    }

    if (!WriteOutput(&pending, settings, width, height, &chain.blocks, error)) return false;
    return pending.Commit(error);
}

}  // namespace texcodec::mrbpack
