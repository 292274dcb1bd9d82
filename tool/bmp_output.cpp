#include "bmp_output.h"

#include <FreeImage.h>

#include <climits>

#include "report.h"

namespace texcodec::texdump {
namespace {

void ImageMessageHandler(FREE_IMAGE_FORMAT format, const char* message) {
    PrintImageMessage(FreeImage_GetFormatFromFIF(format), message);
}

FIBITMAP* AsBitmap(void* bitmap) { return static_cast<FIBITMAP*>(bitmap); }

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
    return FreeImage_Save(FIF_BMP, AsBitmap(bitmap), fileName, 0) != FALSE;
}

}  // namespace texcodec::texdump
