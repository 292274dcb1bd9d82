// Names, container checks, chains compressed, container bytes.
#include "asset_pack.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "mipmaps.h"
#include "murb_writer.h"
#include "texture_record.h"

namespace texcodec::tools {
namespace {

// Turns filter and container names into codes, and a source texture into the bytes of a container.
// CompressChain builds the uncompressed mipmap levels and compresses each into its own byte
// vector; ContainerBytes takes such vectors, checks them and lays them out as MURB, DDS or KTX2.
// The caller joins the two steps and must pass the same format to both. Nothing is kept between
// calls, and the steps that can fail return false with a reason in *error.
struct FilterEntry {
    const char* name;
    int32_t filter;
};
// Serves the lookups in both directions. kFilterNames repeats these names by hand, so a new filter
// has to be added in both places.
constexpr FilterEntry kFilters[] = {{"box", MipFilterBox},           {"triangle", MipFilterTriangle},
                                    {"mitchell", MipFilterMitchell}, {"catmull-rom", MipFilterCatmullRom},
                                    {"lanczos3", MipFilterLanczos3}, {"kaiser", MipFilterKaiser}};

std::string Lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 0x7F can become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

const char* const kFilterNames = "box, triangle, mitchell, catmull-rom, lanczos3, kaiser";

// Matches the exact lower-case spelling and leaves *filter unchanged when no name fits.
bool ParseFilterName(const std::string& name, int32_t* filter) {
    for (const FilterEntry& entry : kFilters)
        if (name == entry.name) {
            *filter = entry.filter;
            return true;
        }
    return false;
}

const char* FilterName(int32_t filter) {
    for (const FilterEntry& entry : kFilters)
        if (entry.filter == filter) return entry.name;
    return "unknown";
}

bool ParseContainerName(const std::string& name, Container* container) {
    if (name == "mrb") *container = Container::Murb;
    else if (name == "dds") *container = Container::Dds;
    else if (name == "ktx2") *container = Container::Ktx2;
    else return false;
    return true;
}

bool ContainerOfPath(const std::string& path, Container* container) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "out.v2/texture" the dot is at 5 and
    // the slash at 6, so the path has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    // Lowered first because ParseContainerName compares case exactly: "a/b.DDS" gives "dds". A
    // path ending in a dot gives an empty name, which matches nothing.
    return ParseContainerName(Lower(path.substr(dot + 1)), container);
}

const char* ContainerName(Container container) {
    switch (container) {
        case Container::Murb: return "MURB";
        case Container::Dds: return "DDS";
        case Container::Ktx2: return "KTX2";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "unknown";
}

bool ContainerHolds(Container container, int32_t format, bool srgb, bool premultiplied, std::string* error) {
    // Relies on the block formats being numbered in one run from FormatDxt1 to FormatBc7; a new
    // one outside that run would be refused here.
    if (format < FormatDxt1 || format > FormatBc7) {
        *error = "format " + std::to_string(format) + " is not a block format";
        return false;
    }
    if (container == Container::Murb) {
        if (format != FormatDxt1) {
            *error = "a MURB container holds only dxt1 (use --container dds or ktx2 for other formats)";
            return false;
        }
        // Returns before the sRGB and premultiplied checks, so those flags never cause a refusal
        // for MURB.
        return true;
    }
    const bool rgbFormat =
        format == FormatDxt1 || format == FormatDxt3 || format == FormatDxt5 || format == FormatBc7;
    if (srgb && !rgbFormat) {
        *error = std::string("--srgb: ") + ContainerName(container) +
                 " has an sRGB form of dxt1, dxt3, dxt5 and bc7 only (use --linear for data in other formats)";
        return false;
    }
    if (premultiplied && !rgbFormat) {
        *error = std::string("--premultiplied: ") + ContainerName(container) +
                 " marks premultiplied alpha for dxt1, dxt3, dxt5 and bc7 only";
        return false;
    }
    return true;
}

bool CompressChain(const Texture& source, const MipOptions& mips, int32_t format, const CompressOptions& compress,
                   std::vector<std::vector<uint8_t>>* blocks, std::string* error) {
    // Only a failed allocation becomes an error text here; other exceptions pass through to the
    // caller.
    try {
        const uint32_t count = mips.levelCount != 0 ? mips.levelCount : ::MipLevelCount(source.width, source.height);
        // Sized once and never resized, and each inner vector is resized only before its address
        // is taken, so the data pointers stored in levels stay valid while the chain is built and
        // compressed.
        std::vector<std::vector<uint8_t>> pixels(count);
        std::vector<Texture> levels;
        for (uint32_t i = 0; i < count; ++i) {
            Texture level = TextureRecord(MipLevelDimension(source.width, i), MipLevelDimension(source.height, i),
                                          source.format);
            // The size comes from the dimensions and format set just above, and must be known
            // before the buffer is allocated.
            level.dataSize = CalculateBufferSize(&level);
            pixels[i].resize(level.dataSize);
            level.data = pixels[i].data();
            levels.push_back(level);
        }
        const int32_t built = BuildMipChain(&source, &mips, levels.data(), count);
        if (built != AssetsOk) {
            *error = std::string("mipmaps: ") + AssetsResultText(built);
            return false;
        }
        // Drops whatever *blocks held before. It comes after the chain is built, so a failure in
        // BuildMipChain leaves the caller's vectors as they were.
        blocks->assign(count, {});
        for (uint32_t i = 0; i < count; ++i) {
            Texture destination = TextureRecord(levels[i].width, levels[i].height, format);
            destination.dataSize = CalculateBufferSize(&destination);
            (*blocks)[i].resize(destination.dataSize);
            destination.data = (*blocks)[i].data();
            const int32_t result = ConvertTexture(&levels[i], &destination, &compress, nullptr, 0, 0);
            // The message counts levels from 1 while blocks counts from 0: a failure at i = 0 is
            // reported as level 1.
            if (result != ConvertOk) {
                *error = "compressing level " + std::to_string(i + 1) + " failed with result " + std::to_string(result);
                return false;
            }
            // clear alone would keep the capacity; shrink_to_fit asks for the memory back, so
            // uncompressed levels are given up as compressed ones are added. levels[i].data must
            // not be used after this.
            pixels[i].clear();
            pixels[i].shrink_to_fit();
        }
        return true;
    } catch (const std::bad_alloc&) {
        *error = "out of memory for the mipmap chain of " + std::to_string(source.width) + "x" +
                 std::to_string(source.height) + " pixels";
        return false;
    }
}

bool ContainerBytes(Container container, int32_t format, uint32_t width, uint32_t height,
                    const std::vector<std::vector<uint8_t>>& levels, const ContainerOptions& options,
                    std::vector<uint8_t>* out, std::string* error) {
    // Both checks run before any output is made, so a refused format or chain leaves *out
    // unchanged.
    if (!ContainerHolds(container, format, options.srgb != 0, options.premultiplied != 0, error)) return false;
    if (!CheckLevelChain(width, height, format, levels, container == Container::Murb ? "MURB container" :
                         container == Container::Dds ? "DDS texture" : "KTX2 texture", error))
        return false;
    // MURB is built from its own file structure, with a single format record holding all the
    // levels; the other two containers share the Texture path below.
    if (container == Container::Murb) {
        MurbFile file;
        file.width = width;
        file.height = height;
        MurbFormat record;
        record.formatType = MurbFormatDxt1;
        for (const std::vector<uint8_t>& level : levels) record.levels.push_back({level, std::nullopt});
        file.formats.push_back(std::move(record));
        *out = BuildMurb(file);
        return true;
    }
    std::vector<Texture> records;
    for (size_t i = 0; i < levels.size(); ++i) {
        // Each record points into the caller's level and owns nothing, so levels has to stay
        // unchanged until both write calls are done. The dimensions are derived again from level
        // 0, as the vectors carry only bytes.
        Texture t = TextureRecord(MipLevelDimension(width, uint32_t(i)), MipLevelDimension(height, uint32_t(i)), format,
                                  const_cast<uint8_t*>(levels[i].data()), uint32_t(levels[i].size()));
        records.push_back(t);
    }
    // The two writers are called with the same arguments, so one pointer covers both.
    const auto write = container == Container::Dds ? WriteDds : WriteKtx2;
    uint64_t size = 0;
    // The first call passes no buffer and only asks for the size; the second fills the vector
    // allocated to that size. Both need the same records and options, or the size would not fit.
    int32_t result = write(records.data(), uint32_t(records.size()), &options, nullptr, 0, &size);
    if (result == AssetsOk) {
        out->assign(size, 0);
        result = write(records.data(), uint32_t(records.size()), &options, out->data(), size, &size);
    }
    // Catches a failure of either call. *out may already have been resized by then, so its
    // contents count only when the result is true.
    if (result != AssetsOk) {
        *error = std::string(ContainerName(container)) + ": " + AssetsResultText(result);
        return false;
    }
    return true;
}

}  // namespace texcodec::tools
