// mrbpack: compresses image files with their mipmap chains into MURB
// containers (DXT1) or DDS files (any of the fourteen block formats).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "arguments.h"
#include "batch.h"
#include "format_names.h"
#include "output_file.h"
#include "pack.h"
#include "texcodec.h"

namespace {

using texcodec::mrbpack::PackSettings;

struct NamedValue {
    const char* name;
    int32_t value;
};

const NamedValue kSearchNames[] = {
    {"one-at-a-time", SearchOneAtATime},
    {"four-wide", SearchFourWide},
};

const NamedValue kDdsHeaderNames[] = {
    {"legacy", static_cast<int32_t>(texcodec::tools::DdsHeader::Legacy)},
    {"dx10", static_cast<int32_t>(texcodec::tools::DdsHeader::Dx10)},
};

const char kUsage[] =
    "usage: mrbpack [options] <input image> <output.mrb|output.dds>\n"
    "       mrbpack [options] -o DIR IMAGE...\n"
    "\n"
    "Compresses an image (PNG, TGA, JPEG, BMP, ...) and its mipmap chain, each level\n"
    "half the size of the one before down to 1x1, box-filtered. The second form packs\n"
    "every IMAGE into DIR, each output named after its input (DIR/NAME.mrb or .dds).\n"
    "An output appears only once it is complete.\n"
    "\n"
    "  --format NAME        block format, dxt1 by default; a MURB container holds only dxt1\n"
    "  --dds                write DDS files; an output name ending in .dds does the same\n"
    "  --murb               write MURB containers; an output name ending in .mrb does the same\n"
    "  --dds-header KIND    legacy (default: the FourCCs most readers know) or dx10\n"
    "  --levels N           store the first N levels (default: all, down to 1x1)\n"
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
    "Numbers are decimal. An output name must end in .mrb or .dds unless --murb or\n"
    "--dds says which container to write. When an input fails, the others are still\n"
    "written and the exit status is 1.\n"
    "\n";  // then the format names (FormatNameLines)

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
    kLevel,
    kDxt1Alpha,
};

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
    {"level", required_argument, nullptr, kLevel},
    {"dxt1-alpha", no_argument, nullptr, kDxt1Alpha},
    {nullptr, 0, nullptr, 0},
};

// A job count far above any core count only costs idle threads; the bound
// keeps the number sane.
constexpr uint64_t kMaxJobs = 1024;

struct Options {
    PackSettings settings;
    std::string formatName = "dxt1";
    uint32_t jobs = 0;  // 0: every core
    std::string outputDir;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    bool murb = false;  // --murb given
};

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

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

bool HandleOption(Options* options, int code, const char* value, std::string* error) {
    uint64_t number = 0;
    int32_t named = 0;
    switch (code) {
        case kHelp: options->help = true; return true;
        case kVersion: options->version = true; return true;
        case kDds: options->settings.dds = true; return true;
        case kMurb: options->murb = true; return true;
        case kOutputDir: options->outputDir = value; return true;
        case kJobs:
            if (!texcodec::tools::ParseDecimalOption("-j", value, 1, kMaxJobs, &number, error)) return false;
            options->jobs = static_cast<uint32_t>(number);
            return true;
        case kLevels:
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
                *error = std::string("--dds-header takes legacy or dx10, not '") + value + "'";
                return false;
            }
            options->settings.ddsHeader = static_cast<texcodec::tools::DdsHeader>(named);
            return true;
        default: *error = "unhandled option"; return false;
    }
}

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    const auto handle = [options](int code, const char* value, std::string* problem) {
        return HandleOption(options, code, value, problem);
    };
    if (!texcodec::tools::ParseCommandLine(argc, argv, "hj:o:", kLongOptions, handle, &options->operands, error))
        return false;
    if (options->help || options->version) return true;
    if (options->murb && options->settings.dds) {
        *error = "--murb and --dds ask for different containers; give one";
        return false;
    }
    if (options->outputDir.empty() && options->operands.size() != 2) {
        *error = "expected an input image and an output file, or -o DIR and images (see --help)";
        return false;
    }
    if (!options->outputDir.empty() && options->operands.empty()) {
        *error = "expected images to pack into " + options->outputDir + " (see --help)";
        return false;
    }
    if (options->outputDir.empty() && !options->murb && !options->settings.dds) {
        // The output's extension picks the container; one that names no
        // container mrbpack writes (out.png, say) would get a file whose
        // name lies about its contents.
        const std::string& output = options->operands[1];
        const std::string name = std::filesystem::path(output).filename().string();
        const size_t dot = name.rfind('.');
        if (EndsWithNoCase(name, ".dds")) {
            options->settings.dds = true;
        } else if (dot != std::string::npos && dot > 0 && !EndsWithNoCase(name, ".mrb")) {
            *error = output + ": mrbpack writes MURB containers (.mrb) and DDS files (.dds), not " +
                     name.substr(dot) + " files; name the output .mrb or .dds, or give --murb or --dds";
            return false;
        }
    }
    if ((options->settings.flags & CompressDxt1OneBitAlpha) != 0 && options->settings.format != FormatDxt1) {
        *error = "--dxt1-alpha is for dxt1 only, not " + options->formatName;
        return false;
    }
    if (!options->settings.dds && options->settings.format != FormatDxt1) {
        *error = "a MURB container holds only dxt1, not " + options->formatName +
                 "; write a DDS file instead (--dds, or an output name ending in .dds)";
        return false;
    }
    return true;
}

// DIR/NAME.mrb (or .dds) for an input path: its file name without the last
// extension.
std::string OutputFor(const std::string& input, const std::string& folder, bool dds) {
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + name + (dds ? ".dds" : ".mrb");
}

struct Job {
    std::string input;
    std::string output;
};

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
        if (failure) {
            *error = "cannot create output folder " + options.outputDir + ": " + failure.message();
            return false;
        }
    }
    std::map<std::string, std::string> claimed;  // output, the input it is for
    for (const std::string& input : options.operands) {
        const std::string output = OutputFor(input, options.outputDir, options.settings.dds);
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
        for (size_t i = next++; i < jobs.size(); i = next++) {
            std::string error;
            bool written = false;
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
    for (size_t i = 1; i < imageJobs; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer images at once
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    progress.Close();
    return allWritten;
}

}  // namespace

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
    texcodec::tools::InstallOutputCleanup();
    const uint32_t cores = std::thread::hardware_concurrency();
    const uint32_t threads = options.jobs != 0 ? options.jobs : (cores > 0 ? cores : 1);
    return RunJobs(jobs, options.settings, threads) ? 0 : 1;
}
