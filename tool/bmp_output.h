// texdump's only contact with the image library: message routing, and one
// decoded level wrapped as a bitmap and saved as BMP.
#pragma once

#include <cstdint>

namespace texcodec::texdump {

// Routes the image library's error messages to PrintImageMessage on
// standard output; they never stop the tool.
void InstallImageMessageHandler();

// A bitmap over one level of 0xAARRGGBB pixels, rows top to bottom, width x 4
// bytes a row. Owns the library's copy and releases it when destroyed.
class LevelBitmap {
public:
    LevelBitmap(uint8_t* pixels, uint32_t width, uint32_t height);
    ~LevelBitmap();
    LevelBitmap(const LevelBitmap&) = delete;
    LevelBitmap& operator=(const LevelBitmap&) = delete;

    // False when the image library could not make the bitmap.
    bool IsValid() const { return bitmap != nullptr; }
    bool IsTransparent() const;
    // False when the file could not be written.
    bool SaveBmp(const char* fileName) const;

private:
    void* bitmap;
};

}  // namespace texcodec::texdump
