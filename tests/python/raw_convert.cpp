// The C API alone, as a reference for the Python tests: converts a raw file
// of pixels or blocks with ConvertTexture and writes the raw result.
//
//   raw_convert compress FORMAT LAYOUT WIDTH HEIGHT SEARCH THREADS ADAPTIVE WR WG WB [LEVEL FLAGS] IN OUT
//   raw_convert decompress FORMAT LAYOUT WIDTH HEIGHT IN OUT
//
// FORMAT and LAYOUT are TextureFormat values (LAYOUT 0, 1 or 2), the weights
// are passed as given (0 0 0 leaves the codec's). LEVEL and FLAGS, when
// given, go in a size-56 record. A leading "--time N" runs
// the conversion N times and prints the fastest run's wall-clock and
// processor seconds (for bench/python_bench.py).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "texcodec.h"
#include "texture_record.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    return std::fclose(file) == 0;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int Fail(const char* message) {
    std::fprintf(stderr, "raw_convert: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 0;
    if (argc > 2 && std::strcmp(argv[1], "--time") == 0) {
        repeat = std::atoi(argv[2]);
        if (repeat < 1) return Fail("--time needs a count of at least 1");
        argc -= 2;
        argv += 2;
    }
    const bool compress = (argc == 14 || argc == 16) && std::strcmp(argv[1], "compress") == 0;
    const bool decompress = argc == 8 && std::strcmp(argv[1], "decompress") == 0;
    if (!compress && !decompress) return Fail("bad arguments (see the source)");
    const int32_t format = std::atoi(argv[2]);
    const int32_t layout = std::atoi(argv[3]);
    const auto width = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const auto height = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));

    Texture pixels = texcodec::tools::TextureRecord(width, height, layout);
    Texture blocks = texcodec::tools::TextureRecord(width, height, format);
    Texture& source = compress ? pixels : blocks;
    Texture& destination = compress ? blocks : pixels;
    std::vector<uint8_t> in;
    if (!ReadFile(argv[argc - 2], &in)) return Fail("cannot read the input");
    if (in.size() != CalculateBufferSize(&source)) return Fail("input of the wrong size");
    std::vector<uint8_t> out(CalculateBufferSize(&destination));
    source.data = in.data();
    source.dataSize = static_cast<uint32_t>(in.size());
    destination.data = out.data();
    destination.dataSize = static_cast<uint32_t>(out.size());

    CompressOptions options{};
    if (compress) {
        options.searchForm = std::atoi(argv[6]);
        options.threads = std::atoi(argv[7]);
        options.useAdaptiveWeighting = std::atoi(argv[8]);
        options.weightR = std::strtod(argv[9], nullptr);
        options.weightG = std::strtod(argv[10], nullptr);
        options.weightB = std::strtod(argv[11], nullptr);
        options.size = options.searchForm != SearchDefault || options.threads > 1 ? TEXCODEC_COMPRESS_OPTIONS_SIZE_48
                                                                                  : TEXCODEC_COMPRESS_OPTIONS_SIZE;
        if (argc == 16) {
            options.level = std::atoi(argv[12]);
            options.flags = static_cast<uint32_t>(std::strtoul(argv[13], nullptr, 10));
            options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
        }
    }
    int32_t result = ConvertOk;
    double fastest = 0, fastestCpu = 0;
    for (int run = 0; run < (repeat > 0 ? repeat : 1) && result == ConvertOk; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        result = ConvertTexture(&source, &destination, compress ? &options : nullptr, nullptr, 0, 0);
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < fastest) fastest = seconds;
        if (run == 0 || cpu < fastestCpu) fastestCpu = cpu;
    }
    if (repeat > 0) std::printf("%.6f %.6f\n", fastest, fastestCpu);
    if (result != ConvertOk) {
        std::fprintf(stderr, "raw_convert: ConvertTexture returned %d\n", static_cast<int>(result));
        return 1;
    }
    if (!WriteFile(argv[argc - 1], out)) return Fail("cannot write the output");
    return 0;
}
