/*
 * Chooses the image folder and decodes its PNG files once per process, on first use; later calls
 * and lookups by name read the same cached list.
 */
#include "test_images.h"

namespace texcodec_test {
namespace {

std::string ChooseFolder() {
    const std::string shared = TEXCODEC_IMAGES_DIR;
    return texcodec::tools::ListPngFiles(shared).empty() ? std::string(TEXCODEC_TEST_DATA_DIR) : shared;
}

}  // namespace

std::string TestImagesFolder() {
    static const std::string folder = ChooseFolder();
    return folder;
}

const std::vector<NamedImage>& TestImages() {
    // The list is const and lives until the process exits, so pointers handed out by FindTestImage
    // stay valid.
    static const std::vector<NamedImage> images = [] {
        std::vector<NamedImage> loaded;
        for (const std::string& name : texcodec::tools::ListPngFiles(TestImagesFolder())) {
            NamedImage entry;
            entry.name = name;
            std::string error;
            // A file that fails to load is left out, so the list can be shorter than the folder.
            if (texcodec::tools::LoadImageArgb8(TestImagesFolder() + "/" + name, entry.image, error))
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
