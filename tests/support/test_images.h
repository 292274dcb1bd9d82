// Real images for round-trip tests: ../shared/images when it is there, else
// the few copies kept in tests/data.
#pragma once

#include <string>
#include <vector>

#include "image_io.h"

namespace texcodec_test {

struct NamedImage {
    std::string name;  // file name without folder
    texcodec::tools::ImageArgb8 image;
};

// Every PNG of the images folder, sorted by name; empty when none loads.
const std::vector<NamedImage>& TestImages();

// One image by file name, or null when it is in neither folder.
const NamedImage* FindTestImage(const std::string& name);

// The folder the images came from.
std::string TestImagesFolder();

}  // namespace texcodec_test
