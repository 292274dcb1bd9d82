// mrbpack: compresses image files with their mipmap chains into MURB
// containers (DXT1), DDS or KTX2 files (any of the fourteen block formats).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arguments.h"
#include "asset_pack.h"
#include "batch.h"
#include "format_names.h"
#include "output_file.h"
#include "pack.h"
#include "texcodec.h"

namespace {

using texcodec::mrbpack::PackSettings;
using texcodec::tools::Container;

// One row of a name table: a spelling accepted on the command line and the library constant it
// selects, looked up by FindName.
struct NamedValue {
    const char* name;
    int32_t value;
};

const NamedValue kSearchNames[] = {
    {"one-at-a-time", SearchOneAtATime},
    {"four-wide", SearchFourWide},
};

const NamedValue kDdsHeaderNames[] = {
    {"legacy", DdsLegacy},
    {"dx10", DdsDx10},
    {"rxgb", DdsRxgb},
};

const char kUsage[] =
    "usage: mrbpack [options] <input image> <output.mrb|output.dds|output.ktx2>\n"
    "       mrbpack [options] -o DIR IMAGE...\n"
    "\n"
    "Compresses an image (PNG, TGA, JPEG, BMP, TIFF, EXR, ...) and its mipmap chain, each\n"
    "level half the size of the one before down to 1x1. The second form packs every\n"
    "IMAGE into DIR, each output named after its input (DIR/NAME.mrb, .dds or .ktx2).\n"
    "An output appears only once it is complete.\n"
    "\n"
    "  --format NAME        block format, dxt1 by default; a MURB container holds only dxt1\n"
    "  --container KIND     mrb, dds or ktx2; an output name ending in .mrb, .dds or .ktx2\n"
    "                       says the same (--murb and --dds are short for mrb and dds)\n"
    "  --dds-header KIND    legacy (default: the FourCCs most readers open), dx10, or rxgb\n"
    "                       (legacy, with dxt5-red-in-alpha as 'RXGB' instead of 'DXT5')\n"
    "  --zstd LEVEL         KTX2: compress every level with Zstandard, LEVEL 1 to 22\n"
    "  --levels N           store the first N levels (default: all, down to 1x1)\n"
    "  --filter NAME        mipmap filter: box (default), triangle, mitchell, catmull-rom,\n"
    "                       lanczos3 or kaiser\n"
    "  --srgb               colour in sRGB: filtered in linear light, colour weighted by\n"
    "                       alpha; DDS and KTX2 files marked sRGB (dxt1, dxt3, dxt5)\n"
    "  --linear             data: every channel filtered as stored (the default)\n"
    "  --normal             a normal map: vectors filtered, every level renormalised\n"
    "                       with z >= 0 (pair with a two-channel format)\n"
    "  --alpha-coverage CUTOFF  keep the share of texels with alpha >= CUTOFF (0 to 1,\n"
    "                       exclusive) at every level, for alpha-tested textures\n"
    "  --premultiplied      the image's colour is premultiplied by alpha: every channel\n"
    "                       filtered on its own; DDS and KTX2 files marked so\n"
    "  --wrap               the texture tiles: filters reach across the opposite edge\n"
    "  --search FORM        one-at-a-time or four-wide (default: the library's choice,\n"
    "                       four-wide on processors with SSE2)\n"
    "  --level N            search level 0 to 4: 0 each format's default (default),\n"
    "                       1 the fastest up to 4 the best (for bc7, 0 is level 2)\n"
    "  --dxt1-alpha         dxt1 only: texels of alpha below 128 become transparent\n"
    "  -j, --jobs N         use up to N threads (default: every core)\n"
    "  -o, --output-dir DIR write one output per image into DIR (created if missing)\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "\n"
    "Numbers are decimal. An output name must end in .mrb, .dds or .ktx2 unless\n"
    "--container says which container to write. 16-bit and float images keep their\n"
    "precision through the chain. Without --filter, --srgb, --normal, --alpha-coverage\n"
    "or --wrap the chain is the 2x2 box on the stored values, as it always was. When an\n"
    "input fails, the others are still written and the exit status is 1.\n"
    "\n";  // then the format names (FormatNameLines)

// Options with a short form use their letter as code, so -j and --jobs reach the same case in
// HandleOption. The long-only ones count up from 256, above every character value, and so cannot
// collide with a letter.
enum OptionCode {
    kHelp = 'h',
    kJobs = 'j',
    kOutputDir = 'o',
    kFormat = 256,
    kDds,
    kDdsHeader,
    kLevels,
    kSearch,
    kMurb,
    kVersion,
    kContainer,
    kZstd,
    kFilter,
    kSrgb,
    kLinear,
    kNormal,
    kAlphaCoverage,
    kPremultiplied,
    kWrap,
    kLevel,
    kDxt1Alpha,
};

// A new option needs a row here, a case in HandleOption and, if it has a letter, a place in the
// "hj:o:" string of ParseArguments. The all-null row marks the end of the table.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"jobs", required_argument, nullptr, kJobs},
    {"output-dir", required_argument, nullptr, kOutputDir},
    {"format", required_argument, nullptr, kFormat},
    {"dds", no_argument, nullptr, kDds},
    {"dds-header", required_argument, nullptr, kDdsHeader},
    {"levels", required_argument, nullptr, kLevels},
    {"search", required_argument, nullptr, kSearch},
    {"murb", no_argument, nullptr, kMurb},
    {"version", no_argument, nullptr, kVersion},
    {"container", required_argument, nullptr, kContainer},
    {"zstd", required_argument, nullptr, kZstd},
    {"filter", required_argument, nullptr, kFilter},
    {"srgb", no_argument, nullptr, kSrgb},
    {"linear", no_argument, nullptr, kLinear},
    {"normal", no_argument, nullptr, kNormal},
    {"alpha-coverage", required_argument, nullptr, kAlphaCoverage},
    {"premultiplied", no_argument, nullptr, kPremultiplied},
    {"wrap", no_argument, nullptr, kWrap},
    {"level", required_argument, nullptr, kLevel},
    {"dxt1-alpha", no_argument, nullptr, kDxt1Alpha},
    {nullptr, 0, nullptr, 0},
};

// A job count far above any core count only costs idle threads; the bound
// keeps the number sane.
constexpr uint64_t kMaxJobs = 1024;

// What the command line asked for, filled option by option and judged as a whole in
// ParseArguments. operands holds an input and an output path, or only inputs when outputDir is
// set.
struct Options {
    PackSettings settings;
    std::string formatName = "dxt1";
    uint32_t jobs = 0;  // 0: every core
    std::string outputDir;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    std::string containerOption;  // the option that named the container, if one did
    bool linear = false;          // --linear given
};

// One container per run: a second option naming another one is refused.
bool SetContainer(Options* options, Container container, const std::string& option, std::string* error) {
    // Naming the same container twice is accepted: --dds with --container dds passes, while --dds
    // with --murb fails. containerOption is tested first because settings.container alone cannot
    // tell a choice from a default.
    if (!options->containerOption.empty() && options->settings.container != container) {
        *error = options->containerOption + " and " + option + " ask for different containers; give one";
        return false;
    }
    options->settings.container = container;
    options->containerOption = option;
    return true;
}

// Takes the table by reference so that its length comes with its type. The comparison ignores
// case, so DX10 and dx10 are the same; on no match *value keeps what it had.
template <size_t N>
bool FindName(const NamedValue (&table)[N], const char* name, int32_t* value) {
    for (const NamedValue& entry : table) {
        if (strcasecmp(entry.name, name) == 0) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

// Stores one option and checks only its own value. Rules between options wait for ParseArguments,
// since --dxt1-alpha may come before the --format it depends on. The exception is the container,
// whose conflicts SetContainer finds at once.
bool HandleOption(Options* options, int code, const char* value, std::string* error) {
    uint64_t number = 0;
    int32_t named = 0;
    switch (code) {
        case kHelp: options->help = true; return true;
        case kVersion: options->version = true; return true;
        case kDds: return SetContainer(options, Container::Dds, "--dds", error);
        case kMurb: return SetContainer(options, Container::Murb, "--murb", error);
        case kContainer: {
            Container container = Container::Murb;
            if (!texcodec::tools::ParseContainerName(value, &container)) {
                *error = std::string("--container takes mrb, dds or ktx2, not '") + value + "'";
                return false;
            }
            return SetContainer(options, container, std::string("--container ") + value, error);
        }
        case kZstd:
            // The lower bound of 1 keeps 0 free to mean no Zstandard, which is how ParseArguments
            // tests for it.
            if (!texcodec::tools::ParseDecimalOption("--zstd", value, 1, 22, &number, error)) return false;
            options->settings.containerOptions.zstdLevel = static_cast<int32_t>(number);
            return true;
        case kFilter:
            if (!texcodec::tools::ParseFilterName(value, &options->settings.mips.filter)) {
                *error = std::string("--filter takes ") + texcodec::tools::kFilterNames + ", not '" + value + "'";
                return false;
            }
            return true;
        case kSrgb:
            // Two settings move together here: one makes the filter work in linear light, the
            // other marks the file as sRGB. Setting only one would leave the levels and the label
            // in disagreement.
            options->settings.mips.colourSpace = MipSrgb;
            options->settings.containerOptions.srgb = 1;
            return true;
        // Changes no setting, as this is the default; it is remembered only so that ParseArguments
        // can refuse it beside --srgb, whichever comes first.
        case kLinear: options->linear = true; return true;
        case kNormal: options->settings.mips.normalMap = 1; return true;
        case kPremultiplied:
            options->settings.mips.alpha = MipAlphaPremultiplied;
            options->settings.containerOptions.premultiplied = 1;
            return true;
        case kWrap: options->settings.mips.edge = MipEdgeWrap; return true;
        case kAlphaCoverage: {
            char* end = nullptr;
            const float cutoff = std::strtof(value, &end);
            // strtof leaves end at the start when it reads no number and at the first unread
            // character otherwise, so 'x' and '0.5x' both fail. The range test is written as a
            // negation so that NaN, for which both comparisons are false, is refused as well.
            if (end == value || *end != '\0' || !(cutoff > 0.0f && cutoff < 1.0f)) {
                *error = std::string("--alpha-coverage takes a number between 0 and 1 (exclusive), not '") + value +
                         "'";
                return false;
            }
            options->settings.mips.alphaCutoff = cutoff;
            return true;
        }
        case kOutputDir: options->outputDir = value; return true;
        case kJobs:
            // 0 is refused here because Options.jobs keeps it for every core.
            if (!texcodec::tools::ParseDecimalOption("-j", value, 1, kMaxJobs, &number, error)) return false;
            options->jobs = static_cast<uint32_t>(number);
            return true;
        case kLevels:
            // A 32-bit dimension halves down to 1 in at most 32 levels (1024 takes 11), so the
            // bound excludes no usable count.
            if (!texcodec::tools::ParseDecimalOption("--levels", value, 1, 32, &number, error)) return false;
            options->settings.levels = static_cast<uint32_t>(number);
            return true;
        case kFormat:
            if (!texcodec::tools::FindFormat(value, &options->settings.format)) {
                *error = std::string("unknown format '") + value + "' (see --help)";
                return false;
            }
            options->formatName = value;
            return true;
        case kSearch:
            if (!FindName(kSearchNames, value, &options->settings.searchForm)) {
                *error = std::string("--search takes one-at-a-time or four-wide, not '") + value + "'";
                return false;
            }
            return true;
        case kLevel:
            if (!texcodec::tools::ParseDecimalOption("--level", value, TEXCODEC_LEVEL_DEFAULT, TEXCODEC_LEVEL_BEST,
                                                     &number, error))
                return false;
            options->settings.level = static_cast<int32_t>(number);
            return true;
        case kDxt1Alpha: options->settings.flags |= CompressDxt1OneBitAlpha; return true;
        case kDdsHeader:
            if (!FindName(kDdsHeaderNames, value, &named)) {
                *error = std::string("--dds-header takes legacy, dx10 or rxgb, not '") + value + "'";
                return false;
            }
            options->settings.containerOptions.ddsHeader = named;
            return true;
        default: *error = "unhandled option"; return false;
    }
}

// Reads the options, then checks the combinations in an order that matters: the container has to
// be settled from the output name before the rules on --zstd, MURB and ContainerHolds look at it.
// On false, *error holds one line for main to print.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    const auto handle = [options](int code, const char* value, std::string* problem) {
        return HandleOption(options, code, value, problem);
    };
    if (!texcodec::tools::ParseCommandLine(argc, argv, "hj:o:", kLongOptions, handle, &options->operands, error))
        return false;
    // Leaves before the operand checks, so that mrbpack --help works with no images named.
    if (options->help || options->version) return true;
    PackSettings& settings = options->settings;
    if (options->linear && settings.mips.colourSpace == MipSrgb) {
        *error = "--srgb and --linear exclude each other; give one";
        return false;
    }
    if (settings.mips.normalMap != 0 && settings.mips.colourSpace == MipSrgb) {
        *error = "--normal and --srgb exclude each other: a normal map is data";
        return false;
    }
    // Exactly two, because the second is taken as the output. Three images with -o forgotten are
    // refused here instead of one of them being written over.
    if (options->outputDir.empty() && options->operands.size() != 2) {
        *error = "expected an input image and an output file, or -o DIR and images (see --help)";
        return false;
    }
    if (!options->outputDir.empty() && options->operands.empty()) {
        *error = "expected images to pack into " + options->outputDir + " (see --help)";
        return false;
    }
    if (options->outputDir.empty() && options->containerOption.empty()) {
        // The output's extension picks the container; one that names no
        // container mrbpack writes (out.png, say) would get a file whose
        // name lies about its contents.
        const std::string& output = options->operands[1];
        // Only the last path component is searched, so the dot in out.v2/rock is not taken for an
        // extension.
        const std::string name = std::filesystem::path(output).filename().string();
        const size_t dot = name.rfind('.');
        Container container = Container::Murb;
        // A dot at position 0 starts a hidden file's name and is no extension. A name without an
        // extension, such as rock or .rock, passes both branches and keeps the default container;
        // rock.dds selects DDS and rock.png ends in the error.
        if (dot != std::string::npos && dot > 0 && texcodec::tools::ContainerOfPath(name, &container)) {
            settings.container = container;
        } else if (dot != std::string::npos && dot > 0) {
            *error = output + ": mrbpack writes MURB containers (.mrb), DDS files (.dds) and KTX2 files (.ktx2), not " +
                     name.substr(dot) + " files; name the output .mrb, .dds or .ktx2, or give --container";
            return false;
        }
    }
    if ((settings.flags & CompressDxt1OneBitAlpha) != 0 && settings.format != FormatDxt1) {
        *error = "--dxt1-alpha is for dxt1 only, not " + options->formatName;
        return false;
    }
    if (settings.containerOptions.zstdLevel != 0 && settings.container != Container::Ktx2) {
        *error = "--zstd applies to KTX2 files only (--container ktx2, or an output name ending in .ktx2)";
        return false;
    }
    if (settings.container == Container::Murb && settings.format != FormatDxt1) {
        *error = "a MURB container holds only dxt1, not " + options->formatName +
                 "; write a DDS or KTX2 file instead (--container dds or ktx2, or an output name ending in .dds "
                 "or .ktx2)";
        return false;
    }
    return texcodec::tools::ContainerHolds(settings.container, settings.format, settings.containerOptions.srgb != 0,
                                           settings.containerOptions.premultiplied != 0, error);
}

// DIR/NAME.mrb (.dds, .ktx2) for an input path: its file name without the
// last extension.
std::string OutputFor(const std::string& input, const std::string& folder, Container container) {
    // art/rock.diffuse.png with folder out and DDS gives out/rock.diffuse.dds: the input's folder
    // is dropped, and of the two extensions only the last.
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as .rock, is kept whole; cutting at position 0 would
    // leave an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string path = folder;
    // back() needs a folder that is not empty, which holds because PlanJobs gets this far only
    // when outputDir is set. A trailing slash already given is not doubled.
    if (path.back() != '/') path += '/';
    return path + name +
           (container == Container::Dds ? ".dds" : container == Container::Ktx2 ? ".ktx2" : ".mrb");
}

struct Job {
    std::string input;
    std::string output;
};

// Turns the operands into input and output pairs and settles every output name before any image is
// packed, so a clash or an unusable folder ends the run with nothing compressed. The folder may
// already have been created when a clash is found.
bool PlanJobs(const Options& options, std::vector<Job>* jobs, std::string* error) {
    if (options.outputDir.empty()) {
        jobs->push_back({options.operands[0], options.operands[1]});
        return true;
    }
    // The folder is made as mkdir -p would make it.
    std::error_code failure;
    const std::filesystem::path folder(options.outputDir);
    if (!std::filesystem::is_directory(folder, failure)) {
        if (std::filesystem::exists(folder, failure)) {
            *error = "output folder " + options.outputDir + " exists and is not a folder";
            return false;
        }
        std::filesystem::create_directories(folder, failure);
        // create_directories clears failure when it succeeds, so whatever the two queries before
        // left in it does not count.
        if (failure) {
            *error = "cannot create output folder " + options.outputDir + ": " + failure.message();
            return false;
        }
    }
    std::map<std::string, std::string> claimed;  // output, the input it is for
    for (const std::string& input : options.operands) {
        const std::string output = OutputFor(input, options.outputDir, options.settings.container);
        // emplace leaves an existing entry alone, so on a clash entry->second is the earlier
        // input. a/rock.png and b/rock.tga both map to out/rock.mrb and are refused; so is one
        // input listed twice.
        const auto [entry, fresh] = claimed.emplace(output, input);
        if (!fresh) {
            *error = "inputs " + entry->second + " and " + input + " would both be written to " + output;
            return false;
        }
        jobs->push_back({input, output});
    }
    return true;
}

// Runs every job, up to two images in flight at once; true when all were
// written.
bool RunJobs(const std::vector<Job>& jobs, const PackSettings& settings, uint32_t threads) {
    // Each image in flight holds its pixels; two keep the cores busy across
    // the small levels at the end of one image while the next begins.
    const size_t imageJobs = std::min<size_t>({jobs.size(), threads, 2});
    texcodec::mrbpack::ThreadBudget budget(threads);
    texcodec::mrbpack::BatchProgress progress(jobs.size(), isatty(STDERR_FILENO) == 1);
    std::atomic<size_t> next{0};
    std::atomic<bool> allWritten{true};
    auto work = [&] {
        // next++ is atomic, so each index goes to exactly one worker, and a faster worker simply
        // takes more images. With 3 jobs the indexes 0 to 2 are handed out, and a worker that
        // draws 3 or more stops.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            std::string error;
            bool written = false;
            // Memory running out in PackImage fails this image only. An exception that left a
            // worker's thread function would end the whole process.
            try {
                written = texcodec::mrbpack::PackImage(jobs[i].input, jobs[i].output, settings, &budget, &progress, &error);
            } catch (const std::bad_alloc&) {
                error = "out of memory";
            }
            if (!written) {
                progress.Message("mrbpack: " + jobs[i].input + ": " + error);
                allWritten = false;
            }
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker too; a single image starts no thread
    // here.
    for (size_t i = 1; i < imageJobs; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            // The batch still completes: work() below runs in this thread in any case and takes
            // whatever is left.
            break;  // fewer images at once
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
    // work holds references to locals of this function, so the workers have to end before it
    // returns; destroying a std::thread that was not joined would also terminate the process.
    for (std::thread& worker : workers) worker.join();
    // Comes after the joins, so that no worker can draw again once the line is ended.
    progress.Close();
    return allWritten;
}

}  // namespace

// Runs in stages, each of which has to succeed before the next. The exit status is 0 only when
// --help or --version was answered or every image was written.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "mrbpack: %s\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(texcodec::tools::FormatNameLines().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("mrbpack (texcodec) %s\n", TexcodecVersionString());
        return 0;
    }
    std::vector<Job> jobs;
    if (!PlanJobs(options, &jobs, &error)) {
        std::fprintf(stderr, "mrbpack: %s\n", error.c_str());
        return 1;
    }
    // Has to precede RunJobs, which starts the threads and the writing; PlanJobs before it creates
    // at most folders, so there is no temporary to remove yet.
    texcodec::tools::InstallOutputCleanup();
    // hardware_concurrency may return 0 when the count is unknown; 1 is used then, so threads is
    // never 0. A count given with -j wins over both.
    const uint32_t cores = std::thread::hardware_concurrency();
    const uint32_t threads = options.jobs != 0 ? options.jobs : (cores > 0 ? cores : 1);
    return RunJobs(jobs, options.settings, threads) ? 0 : 1;
}
