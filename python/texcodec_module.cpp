// The compiled half of the texcodec Python package. It takes arrays that the
// Python half has already checked (shape, dtype, contiguity, names) and does
// the work: pixel marshalling, ConvertTexture with the GIL released, and the
// container, DDS, KTX2, image and mipmap code that the command-line tools use
// (the last four in assets_bindings.cpp).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "assets_bindings.h"
#include "format_names.h"
#include "murb_levels.h"
#include "murb_walker.h"
#include "murb_writer.h"
#include "texcodec.h"
#include "texture_record.h"

namespace py = pybind11;

namespace {

// Bytes of a (height, width, 4) pixel array in the layout, or 0 when the
// layout is not one of the three uncompressed ones.
size_t PixelBytes(uint32_t width, uint32_t height, int32_t layout) {
    const size_t pixels = static_cast<size_t>(width) * height;
    switch (layout) {
        case FormatArgb8: return pixels * 4;
        case FormatArgb16: return pixels * 8;
        case FormatArgbF: return pixels * 16;
        default: return 0;
    }
}

// RGBA bytes to 0xAARRGGBB words, which lie in memory as B, G, R, A.
// Bytes R, G, B, A read as one little-endian word and the word 0xAARRGGBB
// differ only by red and blue trading places: one exchange serves both
// directions, and as whole-word operations it runs in vector registers.
inline uint32_t SwapRedBlue(uint32_t w) { return (w & 0xFF00FF00u) | (w & 0xFFu) << 16 | (w >> 16 & 0xFFu); }

uint32_t LoadLittle32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Four words at a time where SSE2 is there (every x86-64); returns how many
// pixels it did.
size_t SwapRedBlueWide(const uint8_t* from, size_t pixels, uint8_t* to) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
    for (; i + 4 <= pixels; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
        const __m128i swapped = _mm_or_si128(_mm_and_si128(w, keep),
                                             _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, low), 16),
                                                          _mm_and_si128(_mm_srli_epi32(w, 16), low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), swapped);
    }
#else
    (void)from;
    (void)pixels;
    (void)to;
#endif
    return i;
}

void RgbaToArgbWords(const uint8_t* rgba, size_t pixels, uint32_t* words) {
    size_t i = SwapRedBlueWide(rgba, pixels, reinterpret_cast<uint8_t*>(words));
    for (; i < pixels; ++i) words[i] = SwapRedBlue(LoadLittle32(rgba + 4 * i));
}

void ArgbWordsToRgba(const uint32_t* words, size_t pixels, uint8_t* rgba) {
    for (size_t i = SwapRedBlueWide(reinterpret_cast<const uint8_t*>(words), pixels, rgba); i < pixels; ++i) {
        const uint32_t w = SwapRedBlue(words[i]);
        uint8_t* p = rgba + 4 * i;
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
        p[2] = static_cast<uint8_t>(w >> 16);
        p[3] = static_cast<uint8_t>(w >> 24);
    }
}

// What the FeedbackProc needs. It runs on the caller's thread, which has
// released the GIL for the conversion, so it takes the GIL itself.
struct Feedback {
    PyObject* callback = nullptr;   // borrowed; the caller's argument keeps it alive
    PyObject* numpyBool = nullptr;  // numpy.bool_; Compress holds a reference
    bool stopRequested = false;
    std::optional<py::error_already_set> error;
};

// A true boolean: Python's True or NumPy's (what comparisons of NumPy values
// give). Other truthy values, counts and handles, are not answers.
bool IsTrueBoolean(PyObject* value, PyObject* numpyBool) {
    if (value == Py_True) return true;
    if (numpyBool == nullptr || !PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(numpyBool))) return false;
    return PyObject_IsTrue(value) == 1;
}

bool ReportProgress(float percent, intptr_t user1, intptr_t /*user2*/) {
    auto* feedback = reinterpret_cast<Feedback*>(user1);
    py::gil_scoped_acquire gil;
    if (feedback->error || feedback->stopRequested) return true;
    // Ctrl-C reaches a long compression here, between rows of blocks.
    if (PyErr_CheckSignals() != 0) {
        feedback->error.emplace();
        return true;
    }
    if (feedback->callback == nullptr) return false;
    PyObject* result = PyObject_CallFunction(feedback->callback, "d", static_cast<double>(percent));
    if (result == nullptr) {
        feedback->error.emplace();
        return true;
    }
    // Only a true boolean stops: a callback that happens to return some other
    // truthy value (a count, a handle) must not cancel the work by accident.
    feedback->stopRequested = IsTrueBoolean(result, feedback->numpyBool);
    Py_DECREF(result);
    return feedback->stopRequested;
}

uint32_t CheckedDimension(py::ssize_t n, const char* what) {
    if (n <= 0 || static_cast<uint64_t>(n) > UINT32_MAX) throw py::value_error(std::string(what) + " out of range");
    return static_cast<uint32_t>(n);
}

// (result code, blocks): the Python half turns a non-zero code into its
// exception, so that every refusal is named in one place.
py::tuple Compress(const py::array& pixels, int32_t layout, int32_t format, int32_t searchForm, int32_t threads,
                   const std::optional<std::tuple<double, double, double>>& weights, bool adaptive,
                   const py::object& progress, int32_t level, uint32_t flags) {
    if (pixels.ndim() != 3 || pixels.shape(2) != 4 || !(pixels.flags() & py::array::c_style))
        throw py::value_error("pixels must be a C-contiguous (height, width, 4) array");
    const uint32_t height = CheckedDimension(pixels.shape(0), "height");
    const uint32_t width = CheckedDimension(pixels.shape(1), "width");
    const size_t sourceBytes = PixelBytes(width, height, layout);
    if (sourceBytes == 0 || static_cast<size_t>(pixels.nbytes()) != sourceBytes)
        throw py::value_error("pixels do not match the layout");

    Texture destination = texcodec::tools::TextureRecord(width, height, format);
    const uint32_t blockBytes = CalculateBufferSize(&destination);
    if (blockBytes == 0 || sourceBytes > UINT32_MAX) throw py::value_error("image beyond the supported size");

    std::vector<uint32_t> words;
    if (layout == FormatArgb8) words.resize(static_cast<size_t>(width) * height);
    const auto* rgba = static_cast<const uint8_t*>(pixels.data());
    void* sourceData = layout == FormatArgb8 ? static_cast<void*>(words.data()) : const_cast<uint8_t*>(rgba);
    Texture source = texcodec::tools::TextureRecord(width, height, layout, sourceData, static_cast<uint32_t>(sourceBytes));

    CompressOptions options{};
    // A size-40 record means the same as a size-48 one with the default search
    // and one thread, and a size-48 one the same as a size-56 one with level
    // 0 and no flags; the shortest that says all is read by the most library
    // versions.
    const bool needsLevelRecord = level != TEXCODEC_LEVEL_DEFAULT || flags != 0;
    const bool needsLongRecord = needsLevelRecord || searchForm != SearchDefault || threads > 1;
    options.size = needsLevelRecord  ? TEXCODEC_COMPRESS_OPTIONS_SIZE_56
                   : needsLongRecord ? TEXCODEC_COMPRESS_OPTIONS_SIZE_48
                                     : TEXCODEC_COMPRESS_OPTIONS_SIZE;
    options.level = level;
    options.flags = flags;
    if (weights) {
        options.weightR = std::get<0>(*weights);
        options.weightG = std::get<1>(*weights);
        options.weightB = std::get<2>(*weights);
    }
    options.useAdaptiveWeighting = adaptive ? 1 : 0;
    options.searchForm = searchForm;
    options.threads = threads;

    Feedback feedback;
    py::object numpyBool;
    if (!progress.is_none()) {
        feedback.callback = progress.ptr();
        numpyBool = py::module_::import("numpy").attr("bool_");
        feedback.numpyBool = numpyBool.ptr();
    }

    // The bytes object is filled in place: no other reference to it exists yet.
    py::bytes blocks(nullptr, blockBytes);
    destination.data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(blocks.ptr()));
    destination.dataSize = blockBytes;
    int32_t result;
    {
        // The caller's reference keeps the array alive while the GIL is free.
        py::gil_scoped_release release;
        if (layout == FormatArgb8) RgbaToArgbWords(rgba, words.size(), words.data());
        result = ConvertTexture(&source, &destination, &options, ReportProgress, reinterpret_cast<intptr_t>(&feedback),
                                0);
    }
    if (feedback.error) throw std::move(*feedback.error);
    return py::make_tuple(result, result == ConvertOk ? py::object(blocks) : py::object(py::none()));
}

py::tuple Decompress(const py::buffer& data, uint32_t width, uint32_t height, int32_t format, int32_t layout,
                     const py::dtype& dtype) {
    const py::buffer_info info = data.request();
    Texture source = texcodec::tools::TextureRecord(width, height, format, info.ptr, 0);
    const uint32_t needed = CalculateBufferSize(&source);
    const size_t pixelBytes = PixelBytes(width, height, layout);
    if (needed == 0 || pixelBytes == 0 || pixelBytes > UINT32_MAX)
        throw py::value_error("texture beyond the supported size");
    const size_t given = static_cast<size_t>(info.size) * static_cast<size_t>(info.itemsize);
    if (given != needed)
        throw py::value_error("data holds " + std::to_string(given) + " bytes; a " + std::to_string(width) + "x" +
                              std::to_string(height) + " texture of this format holds " + std::to_string(needed));
    source.dataSize = needed;

    py::array pixels(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), 4});
    Texture destination = texcodec::tools::TextureRecord(width, height, layout, pixels.mutable_data(), static_cast<uint32_t>(pixelBytes));
    int32_t result;
    {
        py::gil_scoped_release release;
        result = ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0);
        if (result == ConvertOk && layout == FormatArgb8) {
            // In place: each word is read whole before its four bytes are written.
            auto* bytes = static_cast<uint8_t*>(destination.data);
            const size_t count = static_cast<size_t>(width) * height;
            for (size_t i = SwapRedBlueWide(bytes, count, bytes); i < count; ++i) {
                uint32_t word;
                std::memcpy(&word, bytes + 4 * i, 4);
                ArgbWordsToRgba(&word, 1, bytes + 4 * i);
            }
        }
    }
    return py::make_tuple(result, result == ConvertOk ? py::object(pixels) : py::object(py::none()));
}

uint32_t BufferSize(uint32_t width, uint32_t height, int32_t format) {
    const Texture t = texcodec::tools::TextureRecord(width, height, format);
    return CalculateBufferSize(&t);
}

std::vector<std::vector<uint8_t>> LevelBytes(const std::vector<py::bytes>& levels) {
    std::vector<std::vector<uint8_t>> out;
    for (const py::bytes& level : levels) {
        const std::string_view view = level;
        out.emplace_back(view.begin(), view.end());
    }
    return out;
}

py::bytes MurbBytes(uint32_t width, uint32_t height, const std::vector<py::bytes>& levels) {
    texcodec::tools::MurbFile file;
    std::string error;
    if (!texcodec::tools::Dxt1Container(width, height, LevelBytes(levels), &file, &error)) throw py::value_error(error);
    const std::vector<uint8_t> bytes = texcodec::tools::BuildMurb(file);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// [(name, TextureFormat)] in the table's order: the names mrbpack takes.
py::list FormatNames() {
    py::list names;
    for (size_t i = 0; i < texcodec::tools::kFormatNameCount; ++i)
        names.append(py::make_tuple(texcodec::tools::kFormatNames[i].name, texcodec::tools::kFormatNames[i].format));
    return names;
}

// Keeps what the Python half needs of a walk: the header and, per record, its
// type, its first chunk and how many levels it holds. The levels themselves
// are found again on demand (MurbLevel), so nothing here grows with the
// number of levels, which a small crafted file can make quadratic.
class RecordCollector : public texcodec::tools::MurbVisitor {
public:
    bool Header(const texcodec::tools::MurbHeader& fields) override {
        header = fields;
        return true;
    }
    bool Record(uint32_t /*index*/, const texcodec::tools::MurbRecord& record) override {
        records.push_back(record);
        return true;
    }
    bool VisitsEveryLevel() const override { return false; }

    texcodec::tools::MurbHeader header;
    std::vector<texcodec::tools::MurbRecord> records;
};

std::string_view BytesView(const py::bytes& data) { return data; }

texcodec::tools::MurbView ViewOf(std::string_view bytes) {
    return texcodec::tools::MurbView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// (header tuple, [(format type, data offset, level count)]), walked by the
// rules texdump follows; ValueError with texdump's reason when the file
// breaks one. The records end with the first RGB24 record, which holds no
// level and ends the walk.
py::tuple ParseMurb(const py::bytes& data) {
    const texcodec::tools::MurbView file = ViewOf(BytesView(data));
    RecordCollector collector;
    texcodec::tools::MurbWalkEnd end;
    {
        py::gil_scoped_release release;
        end = texcodec::tools::WalkMurb(file, collector);
    }
    if (end.problem.fault != texcodec::tools::MurbFault::None)
        throw py::value_error(texcodec::tools::MurbProblemText(end.problem));
    const texcodec::tools::MurbHeader& h = collector.header;
    py::list records;
    for (const texcodec::tools::MurbRecord& record : collector.records) {
        records.append(
            py::make_tuple(record.formatType, record.dataOffset, texcodec::tools::MurbRecordLevels(h, record)));
    }
    return py::make_tuple(py::make_tuple(h.version, h.width, h.height, h.mipmapCount, h.formatCount), records);
}

// The chunk offset `steps` levels after chunk_offset in a container that
// parse_murb accepted.
uint64_t MurbSeek(const py::bytes& data, uint64_t chunkOffset, uint64_t steps) {
    uint64_t offset = 0;
    if (!texcodec::tools::SeekMurbChunk(ViewOf(BytesView(data)), chunkOffset, steps, &offset))
        throw py::value_error("no chunk there");
    return offset;
}

// (width, height, data offset, data size, chunk size, next chunk offset) of
// level `level` (from 1) whose chunk starts at chunk_offset.
py::tuple MurbLevel(const py::bytes& data, uint32_t width, uint32_t height, uint64_t chunkOffset, uint32_t level) {
    texcodec::tools::MurbHeader header;
    header.width = width;
    header.height = height;
    texcodec::tools::MurbChunk chunk;
    if (!texcodec::tools::ReadMurbChunk(ViewOf(BytesView(data)), header, 0, level, chunkOffset, &chunk))
        throw py::value_error("no chunk there");
    return py::make_tuple(chunk.width, chunk.height, chunk.dataOffset, chunk.dataSize, chunk.chunkSize,
                          chunk.NextChunkOffset());
}

}  // namespace

PYBIND11_MODULE(_texcodec, m) {
    m.doc() = "Compiled core of texcodec; use the texcodec package instead.";
    m.def("compress", &Compress, py::arg("pixels"), py::arg("layout"), py::arg("format"), py::arg("search_form"),
          py::arg("threads"), py::arg("weights"), py::arg("adaptive"), py::arg("progress"), py::arg("level"),
          py::arg("flags"));
    m.def("decompress", &Decompress, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("format"),
          py::arg("layout"), py::arg("dtype"));
    m.def("format_names", &FormatNames);
    m.def("buffer_size", &BufferSize, py::arg("width"), py::arg("height"), py::arg("format"));
    m.def("murb_bytes", &MurbBytes, py::arg("width"), py::arg("height"), py::arg("levels"));
    m.def("parse_murb", &ParseMurb, py::arg("data"));
    m.def("murb_seek", &MurbSeek, py::arg("data"), py::arg("chunk_offset"), py::arg("steps"));
    m.def("murb_level", &MurbLevel, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("chunk_offset"),
          py::arg("level"));
    AddAssetFunctions(m);
}
