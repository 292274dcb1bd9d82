// The texcodec_assets half of the compiled module: full-precision image
// reading, mipmap chains of 8-bit, 16-bit and float pixels with every
// MipOptions field, and DDS and KTX2 bytes. The Python half checks arguments
// and expands RGB and grey arrays first.
#include "assets_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset_pack.h"
#include "texcodec.h"
#include "texcodec_assets.h"
#include "texture_record.h"

namespace py = pybind11;

namespace {

// Maps the array's dtype to one of the three uncompressed formats, and that choice sets every
// later size and copy. Kind and size are both needed: int8 has size 1 but kind 'i', and float64
// has kind 'f' but size 8, so both end in the TypeError.
int32_t LayoutOf(const py::array& pixels) {
    // By kind and size: the Python half hands over native byte order only.
    const char kind = pixels.dtype().kind();
    const py::ssize_t size = pixels.dtype().itemsize();
    if (kind == 'u' && size == 1) return FormatArgb8;
    if (kind == 'u' && size == 2) return FormatArgb16;
    if (kind == 'f' && size == 4) return FormatArgbF;
    throw py::type_error("pixels must be of dtype uint8, uint16 or float32");
}

// Bytes of one channel sample. Anything but the two named layouts gives 4, so callers must pass
// one of the three uncompressed formats.
size_t SampleBytes(int32_t layout) { return layout == FormatArgb8 ? 1 : (layout == FormatArgb16 ? 2 : 4); }

// RGBA samples to the library's layout: 8-bit RGBA bytes become B, G, R, A
// (the 0xAARRGGBB word); 16-bit and float are already R, G, B, A.
void FromRgba(const uint8_t* rgba, size_t pixels, int32_t layout, uint8_t* out) {
    // The channel order already matches here, so a plain copy does: 16-bit pixels take 4 x 2 = 8
    // bytes each, float ones 16.
    if (layout != FormatArgb8) {
        std::memcpy(out, rgba, pixels * 4 * SampleBytes(layout));
        return;
    }
    // Bytes 10, 20, 30, 40 come out as 30, 20, 10, 40. The two buffers must be distinct, since
    // out[0] is written before the red byte at the same offset is read.
    for (size_t i = 0; i < pixels; ++i) {
        out[4 * i + 0] = rgba[4 * i + 2];
        out[4 * i + 1] = rgba[4 * i + 1];
        out[4 * i + 2] = rgba[4 * i + 0];
        out[4 * i + 3] = rgba[4 * i + 3];
    }
}

// Copies a level into a new NumPy array that owns its memory, so the level's buffer may be freed
// afterwards. It creates Python objects and so needs the GIL, and it reads the rows as packed,
// without looking at pitch.
py::array ToRgba(const Texture& level, int32_t layout) {
    const std::vector<py::ssize_t> shape = {py::ssize_t(level.height), py::ssize_t(level.width), 4};
    py::array out = layout == FormatArgb8    ? py::array(py::dtype::of<uint8_t>(), shape)
                    : layout == FormatArgb16 ? py::array(py::dtype::of<uint16_t>(), shape)
                                             : py::array(py::dtype::of<float>(), shape);
    FromRgba(level.data, size_t(level.width) * level.height, layout, static_cast<uint8_t*>(out.mutable_data()));
    return out;  // the byte exchange is its own inverse
}

py::list BuildMipmapsFull(const py::array& pixels, int32_t filter, int32_t colourSpace, int32_t alpha, bool normal,
                          float cutoff, int32_t edge, uint32_t levels) {
    const int32_t layout = LayoutOf(pixels);
    // The number of dimensions is tested first because shape(2) exists only from three dimensions
    // up. C order lets the code below read the pixels as one unbroken run.
    if (pixels.ndim() != 3 || pixels.shape(2) != 4 || !(pixels.flags() & py::array::c_style))
        throw py::value_error("pixels must be a C-contiguous (height, width, 4) array");
    const uint32_t width = uint32_t(pixels.shape(1)), height = uint32_t(pixels.shape(0));
    MipOptions options = {};
    options.size = TEXCODEC_MIP_OPTIONS_SIZE;
    options.filter = filter;
    options.colourSpace = colourSpace;
    options.alpha = alpha;
    options.normalMap = normal ? 1 : 0;
    options.alphaCutoff = cutoff;
    options.edge = edge;
    options.levelCount = levels;
    // Zero levels asks for the full chain. The check that follows comes before any allocation, so
    // an excessive count is refused without reserving memory for it.
    const uint32_t count = levels != 0 ? levels : MipLevelCount(width, height);
    if (count > MipLevelCount(width, height))
        throw py::value_error("a " + std::to_string(width) + "x" + std::to_string(height) + " image has " +
                              std::to_string(MipLevelCount(width, height)) + " levels, not " + std::to_string(count));
    // Owns the pixels of every level, while the records only point into it; it must therefore
    // outlive their last use in the ToRgba loop.
    std::vector<std::vector<uint8_t>> memory(count);
    std::vector<Texture> records;
    for (uint32_t i = 0; i < count; ++i) {
        Texture t = texcodec::tools::TextureRecord(MipLevelDimension(width, i), MipLevelDimension(height, i), layout);
        // The size depends only on the dimensions, pitch and format, so it can be asked for before
        // data is set. Zero means the level is unusable, and stops the work before a null or empty
        // buffer reaches the filter.
        t.dataSize = CalculateBufferSize(&t);
        if (t.dataSize == 0) throw py::value_error("the image is beyond the supported size");
        memory[i].resize(t.dataSize);
        t.data = memory[i].data();
        records.push_back(t);
    }
    int32_t result;
    {
        // Other Python threads may run during the filtering, so this block must create or change
        // no Python object. It only reads the array's raw memory, which the caller's reference
        // keeps alive.
        py::gil_scoped_release release;
        std::vector<uint8_t> source(records[0].dataSize);
        FromRgba(static_cast<const uint8_t*>(pixels.data()), size_t(width) * height, layout, source.data());
        // The input shares level 0's dimensions and format but has its own memory, because
        // records[0] is itself an output of the chain.
        Texture in = records[0];
        in.data = source.data();
        result = BuildMipChain(&in, &options, records.data(), count);
    }
    if (result != AssetsOk) throw py::value_error(AssetsResultText(result));
    py::list out;
    for (const Texture& level : records) out.append(ToRgba(level, layout));
    return out;
}

// Reads in two passes: the first call, with null data, supplies the dataSize used to allocate the
// buffer, and the second is given that buffer to fill. Both results are checked, as the second
// read can fail on its own.
py::array ReadImageFull(const std::string& path) {
    Texture image = {};
    image.size = TEXCODEC_TEXTURE_SIZE;
    int32_t result = ReadImageFile(path.c_str(), UINT64_MAX, &image);
    if (result != AssetsOk) throw py::value_error(std::string(AssetsResultText(result)) + ": " + path);
    std::vector<uint8_t> memory(image.dataSize);
    image.data = memory.data();
    {
        py::gil_scoped_release release;
        result = ReadImageFile(path.c_str(), UINT64_MAX, &image);
    }
    if (result != AssetsOk) throw py::value_error(std::string(AssetsResultText(result)) + ": " + path);
    // The format in the record picks the dtype, so the caller gets uint8, uint16 or float32
    // according to the image.
    return ToRgba(image, image.format);
}

py::bytes ContainerFile(const std::string& container, int32_t format, uint32_t width, uint32_t height,
                        const std::vector<py::bytes>& levels, bool srgb, bool premultiplied, int32_t ddsHeader,
                        int32_t zstdLevel) {
    texcodec::tools::Container kind = texcodec::tools::Container::Dds;
    if (!texcodec::tools::ParseContainerName(container, &kind)) throw py::value_error("unknown container " + container);
    std::vector<std::vector<uint8_t>> blocks;
    for (const py::bytes& level : levels) {
        // The view borrows the bytes object's memory, and the next line copies it into a vector of
        // its own.
        const std::string_view view = level;
        blocks.emplace_back(view.begin(), view.end());
    }
    ContainerOptions options = {};
    options.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    options.srgb = srgb;
    options.premultiplied = premultiplied;
    options.ddsHeader = ddsHeader;
    options.zstdLevel = zstdLevel;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!texcodec::tools::ContainerBytes(kind, format, width, height, blocks, options, &bytes, &error))
        throw py::value_error(error);
    // The explicit length keeps zero bytes inside the container, and the new object holds its own
    // copy, so the vector can go.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// pybind11 pairs these names with the C++ parameters by position, so their order must follow each
// signature. Swapping two integers such as filter and colour_space would still compile and bind
// the wrong values.
void AddAssetFunctions(py::module_& m) {
    m.def("build_mipmaps_full", &BuildMipmapsFull, py::arg("pixels"), py::arg("filter"), py::arg("colour_space"),
          py::arg("alpha"), py::arg("normal"), py::arg("cutoff"), py::arg("edge"), py::arg("levels"));
    m.def("read_image_full", &ReadImageFull, py::arg("path"));
    m.def("container_bytes", &ContainerFile, py::arg("container"), py::arg("format"), py::arg("width"),
          py::arg("height"), py::arg("levels"), py::arg("srgb"), py::arg("premultiplied"), py::arg("dds_header"),
          py::arg("zstd_level"));
}
