// texdump's BMP output through the image library, and the library's messages
// routed to the report.
#include "bmp_output.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "report.h"

namespace texcodec::texdump {
namespace {

void ImageMessageHandler(FREE_IMAGE_FORMAT format, const char* message) {
    PrintImageMessage(FreeImage_GetFormatFromFIF(format), message);
}

FIBITMAP* AsBitmap(void* bitmap) { return static_cast<FIBITMAP*>(bitmap); }

struct MemoryCloser {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

bool WriteAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The file's bytes replaced in place: opened without truncation, written,
// then cut to their length only if the old file was longer. Truncating a
// file with data to nothing makes the file system write back and discard it
// on close (ext4 does), a disk round trip that costs far more than the level
// itself; a crafted container can dump the same few names hundreds of
// thousands of times. The open flags are fopen's "w+b" otherwise.
bool ReplaceFile(const char* fileName, const BYTE* data, size_t size, bool* opened) {
    const int fd = open(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    *opened = fd >= 0;
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    struct stat info;
    if (ok && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > size) {
        ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    return close(fd) == 0 && ok;
}

}  // namespace

void InstallImageMessageHandler() { FreeImage_SetOutputMessage(ImageMessageHandler); }

LevelBitmap::LevelBitmap(uint8_t* pixels, uint32_t width, uint32_t height) : bitmap(nullptr) {
    // The image library takes int dimensions and pitch; anything wider is
    // reported like any other failure to make the bitmap.
    if (width > static_cast<uint32_t>(INT_MAX) / 4 || height > static_cast<uint32_t>(INT_MAX)) return;
    // The decoded rows run top to bottom, so the top-down flag is set: with it
    // clear the saved picture would be upside down.
    bitmap = FreeImage_ConvertFromRawBits(pixels, static_cast<int>(width), static_cast<int>(height),
                                           static_cast<int>(width * 4), 32, 0xFF0000, 0xFF00, 0xFF, TRUE);
}

LevelBitmap::~LevelBitmap() {
    if (bitmap != nullptr) FreeImage_Unload(AsBitmap(bitmap));
}

bool LevelBitmap::IsTransparent() const { return FreeImage_IsTransparent(AsBitmap(bitmap)) != FALSE; }

bool LevelBitmap::SaveBmp(const char* fileName) const {
    const std::unique_ptr<FIMEMORY, MemoryCloser> memory(FreeImage_OpenMemory());
    BYTE* data = nullptr;
    DWORD size = 0;
    if (memory && FreeImage_SaveToMemory(FIF_BMP, AsBitmap(bitmap), memory.get(), 0) &&
        FreeImage_AcquireMemory(memory.get(), &data, &size)) {
        bool opened = false;
        const bool written = ReplaceFile(fileName, data, size, &opened);
        if (opened) return written;
    }
    // A file that cannot be opened is left to the image library, which
    // reports it through the message handler as it always has.
    return FreeImage_Save(FIF_BMP, AsBitmap(bitmap), fileName, 0) != FALSE;
}

}  // namespace texcodec::texdump
