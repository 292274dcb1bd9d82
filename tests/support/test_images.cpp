#include "test_images.h"

#include <algorithm>
#include <dirent.h>

namespace texcodec_test {
namespace {

std::vector<std::string> PngFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ChooseFolder() {
    const std::string shared = TEXCODEC_IMAGES_DIR;
    return PngFiles(shared).empty() ? std::string(TEXCODEC_TEST_DATA_DIR) : shared;
}

}  // namespace

std::string TestImagesFolder() {
    static const std::string folder = ChooseFolder();
    return folder;
}

const std::vector<NamedImage>& TestImages() {
    static const std::vector<NamedImage> images = [] {
        std::vector<NamedImage> loaded;
        for (const std::string& name : PngFiles(TestImagesFolder())) {
            NamedImage entry;
            entry.name = name;
            std::string error;
            if (texcodec_tools::LoadImageArgb8(TestImagesFolder() + "/" + name, entry.image, error))
                loaded.push_back(std::move(entry));
        }
        return loaded;
    }();
    return images;
}

const NamedImage* FindTestImage(const std::string& name) {
    for (const NamedImage& entry : TestImages())
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace texcodec_test
