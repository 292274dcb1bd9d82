// Image files in through FreeImage: decoding into 8-bit ARGB words, with a
// one-line cause for every file that cannot be read.
#include "image_io.h"

#include <FreeImage.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace texcodec::tools {
namespace {

FIBITMAP* AsBitmap(void* handle) { return static_cast<FIBITMAP*>(handle); }

// FreeImage reports why a plug-in gave up through one process-wide hook; it
// is called on the thread that loads, so each thread collects its own.
thread_local std::string* collectedMessages = nullptr;

void CollectMessage(FREE_IMAGE_FORMAT, const char* message) {
    if (collectedMessages == nullptr || message == nullptr) return;
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (line.empty() || collectedMessages->find(line) != std::string::npos) return;
    if (!collectedMessages->empty()) *collectedMessages += "; ";
    *collectedMessages += line;
}

// FreeImage's messages for as long as it lives, on this thread.
class FreeImageMessages {
public:
    FreeImageMessages() {
        static const bool installed = (FreeImage_SetOutputMessage(CollectMessage), true);
        (void)installed;
        previous_ = collectedMessages;
        collectedMessages = &text_;
    }
    ~FreeImageMessages() { collectedMessages = previous_; }
    FreeImageMessages(const FreeImageMessages&) = delete;
    FreeImageMessages& operator=(const FreeImageMessages&) = delete;
    const std::string& text() const { return text_; }
    void Clear() { text_.clear(); }

private:
    std::string text_;
    std::string* previous_ = nullptr;
};

std::string FormatName(FREE_IMAGE_FORMAT format) {
    const char* name = FreeImage_GetFormatFromFIF(format);
    return name != nullptr ? name : "image";
}

// The size of the file, and whether a PNG file ends in its IEND chunk.
struct FileFacts {
    uint64_t bytes = 0;
    bool endsWithIend = false;
};

FileFacts FactsOf(const std::string& path) {
    FileFacts facts;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) facts.bytes = static_cast<uint64_t>(info.st_size);
    static const unsigned char kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char tail[12];
        facts.endsWithIend = std::fseek(file, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, file) == 12 &&
                             std::memcmp(tail, kIend, 12) == 0;
        std::fclose(file);
    }
    return facts;
}

// The format of path from its first bytes, or else from its name. A file
// whose bytes name no format is refused with the cause: empty, or not the
// format its name says; *guessed tells that the name decided.
FREE_IMAGE_FORMAT FormatOf(const std::string& path, bool* guessed, std::string* error) {
    *guessed = false;
    struct stat info;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return FIF_UNKNOWN;
    }
    if (stat(path.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || info.st_size == 0)) {
        *error = S_ISDIR(info.st_mode) ? "is a folder, not an image file" : "empty file, not an image";
        return FIF_UNKNOWN;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path.c_str());
        *guessed = format != FIF_UNKNOWN;
    }
    if (format == FIF_UNKNOWN) {
        *error = "unrecognised image format: its first bytes match no format FreeImage reads";
        return FIF_UNKNOWN;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        *error = "unsupported image format: FreeImage writes " + FormatName(format) + " but cannot read it";
        return FIF_UNKNOWN;
    }
    return format;
}

// Why FreeImage could not load path as format, in one line.
std::string LoadFailure(const std::string& path, FREE_IMAGE_FORMAT format, bool guessed, const std::string& messages) {
    const std::string name = FormatName(format);
    if (guessed) {
        // Formats with a signature were ruled out by the first bytes; only
        // the name said what the file should be.
        return "not a readable " + name + " file: its first bytes match no image format" +
               (messages.empty() ? "" : " (" + messages + ")");
    }
    std::string reason = "cannot read the " + name + " image";
    reason += messages.empty() ? ": FreeImage gave no reason" : ": " + messages;
    const FileFacts facts = FactsOf(path);
    if (format == FIF_PNG && !facts.endsWithIend)
        reason += " (truncated: the file ends after " + std::to_string(facts.bytes) + " bytes without its IEND chunk)";
    return reason;
}

uint32_t PixelWord(const BYTE* p) {
    return static_cast<uint32_t>(p[FI_RGBA_BLUE]) | static_cast<uint32_t>(p[FI_RGBA_GREEN]) << 8 |
           static_cast<uint32_t>(p[FI_RGBA_RED]) << 16 | static_cast<uint32_t>(p[FI_RGBA_ALPHA]) << 24;
}

// The bitmap of path, of any type, once its size is known to be at most
// maxPixels; the size is read from the header alone where the format allows,
// before any pixel is decoded.
FIBITMAP* LoadBitmap(const std::string& path, uint64_t maxPixels, std::string* error) {
    bool guessed = false;
    const FREE_IMAGE_FORMAT format = FormatOf(path, &guessed, error);
    if (format == FIF_UNKNOWN) return nullptr;
    FreeImageMessages messages;
    FIBITMAP* loaded = nullptr;
    if (FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
        if (header != nullptr && !FreeImage_HasPixels(header)) {
            const uint64_t pixels = static_cast<uint64_t>(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
            const std::string size =
                std::to_string(FreeImage_GetWidth(header)) + "x" + std::to_string(FreeImage_GetHeight(header));
            FreeImage_Unload(header);
            header = nullptr;
            if (pixels > maxPixels) {
                *error = "image of " + size + " is too large (at most " + std::to_string(maxPixels) + " pixels)";
                return nullptr;
            }
        }
        loaded = header;  // a plug-in that ignored the flag loaded the pixels too
    }
    messages.Clear();
    if (loaded == nullptr) loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        *error = LoadFailure(path, format, guessed, messages.text());
        return nullptr;
    }
    const uint64_t pixels = static_cast<uint64_t>(FreeImage_GetWidth(loaded)) * FreeImage_GetHeight(loaded);
    if (pixels > maxPixels) {
        *error = "image of " + std::to_string(FreeImage_GetWidth(loaded)) + "x" +
                 std::to_string(FreeImage_GetHeight(loaded)) + " is too large (at most " + std::to_string(maxPixels) +
                 " pixels)";
        FreeImage_Unload(loaded);
        return nullptr;
    }
    return loaded;
}

bool Is32Bit(FIBITMAP* bitmap) { return FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 32; }
bool Is24Bit(FIBITMAP* bitmap) { return FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 24; }

std::string PixelTypeName(FIBITMAP* bitmap) {
    const std::string bits = std::to_string(FreeImage_GetBPP(bitmap)) + "-bit ";
    switch (FreeImage_GetImageType(bitmap)) {
        case FIT_BITMAP: return bits + "bitmap";
        case FIT_UINT16: return bits + "unsigned integer";
        case FIT_INT16: return bits + "signed integer";
        case FIT_UINT32: return bits + "unsigned integer";
        case FIT_INT32: return bits + "signed integer";
        case FIT_FLOAT: return bits + "floating-point";
        case FIT_DOUBLE: return bits + "floating-point";
        case FIT_COMPLEX: return bits + "complex";
        case FIT_RGB16: return bits + "RGB";
        case FIT_RGBA16: return bits + "RGBA";
        case FIT_RGBF: return bits + "floating-point RGB";
        case FIT_RGBAF: return bits + "floating-point RGBA";
        default: return bits + "pixels of an unknown type";
    }
}

// Any bitmap as a 32-bit one; the original is freed (a 32-bit one is kept).
FIBITMAP* As32Bit(FIBITMAP* bitmap, std::string* error) {
    if (Is32Bit(bitmap)) return bitmap;
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
    if (converted == nullptr) *error = "unsupported pixel type: " + PixelTypeName(bitmap) +
                                       " (mrbpack reads bitmaps of 1 to 32 bits and 16-bit integer images)";
    FreeImage_Unload(bitmap);
    return converted;
}

// The pixels of a 24-bit bitmap as words with alpha 255 (what
// FreeImage_ConvertTo32Bits gives), rows top-down, into memory not touched
// before. Each stretch of source rows is given back to the system once it
// is converted (the source is freed right after in any case), so that the
// two images never stand in memory whole at once.
void Widen24Bit(FIBITMAP* source, uint32_t* pixels) {
    const unsigned width = FreeImage_GetWidth(source), height = FreeImage_GetHeight(source);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t sourceBits = reinterpret_cast<uintptr_t>(FreeImage_GetBits(source));
    const uintptr_t sourcePitch = FreeImage_GetPitch(source);
    constexpr uintptr_t kReleaseStep = uintptr_t{1} << 22;
    uintptr_t released = (sourceBits + page - 1) & ~(page - 1);  // whole pages of pixels only
    for (unsigned line = 0; line < height; ++line) {  // FreeImage's line 0 is the bottom row
        const BYTE* from = FreeImage_GetScanLine(source, static_cast<int>(line));
        uint32_t* to = pixels + static_cast<size_t>(height - 1 - line) * width;
        for (unsigned x = 0; x < width; ++x, from += 3)
            to[x] = static_cast<uint32_t>(from[FI_RGBA_BLUE]) | static_cast<uint32_t>(from[FI_RGBA_GREEN]) << 8 |
                    static_cast<uint32_t>(from[FI_RGBA_RED]) << 16 | 0xFF000000u;
        const uintptr_t converted = (sourceBits + sourcePitch * (line + 1)) & ~(page - 1);
        if (converted >= released + kReleaseStep) {
            madvise(reinterpret_cast<void*>(released), converted - released, MADV_DONTNEED);
            released = converted;
        }
    }
}

}  // namespace

bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error) {
    FIBITMAP* bitmap = LoadBitmap(path, UINT64_MAX, &error);
    if (bitmap != nullptr) bitmap = As32Bit(bitmap, &error);
    if (bitmap == nullptr) {
        error += ": " + path;
        return false;
    }
    image.width = FreeImage_GetWidth(bitmap);
    image.height = FreeImage_GetHeight(bitmap);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    // FreeImage stores rows bottom-up.
    for (uint32_t y = 0; y < image.height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(image.height - 1 - y));
        for (uint32_t x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] = PixelWord(row + 4 * x);
    }
    FreeImage_Unload(bitmap);
    return true;
}

DecodedImage::DecodedImage(DecodedImage&& other) noexcept { *this = std::move(other); }

DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
    if (this != &other) {
        Release();
        std::swap(bitmap_, other.bitmap_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(pitch_, other.pitch_);
        std::swap(owned_, other.owned_);
        std::swap(bits_, other.bits_);
    }
    return *this;
}

void DecodedImage::Release() {
    if (bitmap_ != nullptr) FreeImage_Unload(AsBitmap(bitmap_));
    bitmap_ = nullptr;
    owned_.reset();
    bits_ = nullptr;
    width_ = height_ = 0;
    pitch_ = 0;
}

bool DecodeImage(const std::string& path, uint64_t maxPixels, DecodedImage* image, std::string* error) {
    image->Release();
    FIBITMAP* bitmap = LoadBitmap(path, maxPixels, error);
    if (bitmap == nullptr) return false;
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (Is24Bit(bitmap)) {
        // Plain new[] leaves the pages untouched until each row is written.
        std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
        if (pixels == nullptr) {
            FreeImage_Unload(bitmap);
            *error = "out of memory for " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
            return false;
        }
        Widen24Bit(bitmap, pixels.get());
        FreeImage_Unload(bitmap);
        image->owned_ = std::move(pixels);
        image->width_ = width;
        image->height_ = height;
        image->pitch_ = static_cast<size_t>(width) * 4;
        image->bits_ = reinterpret_cast<uint8_t*>(image->owned_.get());
        return true;
    }
    bitmap = As32Bit(bitmap, error);
    if (bitmap == nullptr) return false;
    if (!FreeImage_FlipVertical(bitmap)) {
        FreeImage_Unload(bitmap);
        *error = "out of memory turning the rows of " + std::to_string(width) + "x" + std::to_string(height) +
                 " pixels";
        return false;
    }
    const size_t pitch = FreeImage_GetPitch(bitmap);
    uint8_t* bits = FreeImage_GetBits(bitmap);
    // Byte order within a pixel is FreeImage's; make each a host word.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + pitch * y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = PixelWord(row + 4 * x);
            std::memcpy(row + 4 * x, &word, sizeof word);
        }
    }
    image->bitmap_ = bitmap;
    image->width_ = width;
    image->height_ = height;
    image->pitch_ = pitch;
    image->bits_ = bits;
    return true;
}

std::vector<std::string> ListPngFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace texcodec::tools
