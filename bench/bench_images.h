// The images every benchmark runs on: the PNG files of the real-image folder,
// or those of tests/data when that folder holds none.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "image_io.h"

namespace texcodec_bench {

struct BenchImage {
    std::string name;  // file name without ".png"
    texcodec::tools::ImageArgb8 image;
};

inline std::vector<BenchImage> LoadBenchImages() {
    std::string folder = TEXCODEC_IMAGES_DIR;
    if (texcodec::tools::ListPngFiles(folder).empty()) folder = TEXCODEC_TEST_DATA_DIR;
    std::vector<BenchImage> images;
    for (const std::string& file : texcodec::tools::ListPngFiles(folder)) {
        BenchImage entry;
        entry.name = file.substr(0, file.size() - 4);
        std::string error;
        if (texcodec::tools::LoadImageArgb8(folder + "/" + file, entry.image, error) && entry.image.width > 0)
            images.push_back(std::move(entry));
    }
    return images;
}

}  // namespace texcodec_bench
