// texdump's BMP output through the image library, and the library's messages
// routed to the report.
#include "bmp_output.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "report.h"

namespace texcodec::texdump {
namespace {

void ImageMessageHandler(FREE_IMAGE_FORMAT format, const char* message) {
    PrintImageMessage(FreeImage_GetFormatFromFIF(format), message);
}

FIBITMAP* AsBitmap(void* bitmap) { return static_cast<FIBITMAP*>(bitmap); }

// The image library's file I/O, over a stream this file opened.
unsigned DLL_CALLCONV ReadStream(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}

unsigned DLL_CALLCONV WriteStream(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<unsigned>(std::fwrite(buffer, size, count, static_cast<std::FILE*>(handle)));
}

int DLL_CALLCONV SeekStream(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}

long DLL_CALLCONV TellStream(fi_handle handle) { return std::ftell(static_cast<std::FILE*>(handle)); }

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

// The file's bytes are replaced in place: opened without truncation (the
// flags are otherwise fopen's "w+b", as the image library's own save uses),
// written from the start, then cut to their length if the old file was
// longer. Truncating a file with data to nothing makes the file system write
// it back and discard its blocks on close (ext4 does), a disk round trip that
// costs far more than the level itself, and a crafted container can dump the
// same few names hundreds of thousands of times.
bool LevelBitmap::SaveBmp(const char* fileName) const {
    const int fd = open(fileName, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A file that cannot be opened is left to the image library, which
    // reports it through the message handler as it always has.
    if (fd < 0) return FreeImage_Save(FIF_BMP, AsBitmap(bitmap), fileName, 0) != FALSE;
    std::FILE* file = fdopen(fd, "r+b");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    FreeImageIO io = {ReadStream, WriteStream, SeekStream, TellStream};
    bool saved = FreeImage_SaveToHandle(FIF_BMP, AsBitmap(bitmap), &io, file, 0) != FALSE && std::fflush(file) == 0;
    struct stat info;
    if (saved && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const long length = std::ftell(file);
        saved = length >= 0 && (info.st_size <= length || ftruncate(fd, static_cast<off_t>(length)) == 0);
    }
    return std::fclose(file) == 0 && saved;
}

}  // namespace texcodec::texdump
