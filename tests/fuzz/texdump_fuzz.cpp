// libFuzzer target: texdump's whole run (file reading, container checks,
// report, conversion, bitmap) on arbitrary file contents, in process.
//
// Checked beyond what the sanitizers catch:
// - the exit status is 0 or 1, and a message comes with 1 and only with 1;
// - no single allocation exceeds what the file's own levels can need: a level
//   decodes only blocks held in the file, and its pixels take at most 8 bytes
//   for every block byte (a 4 x 4 tile of 8 bytes becomes 64), so nothing is
//   larger than 8 x the file plus a fixed allowance for the I/O and image
//   library's own headers;
// - the shared walk as read_murb runs it (levels past 32 checked in bulk)
//   gives texdump's verdict, with texdump's reason.
// Runaway inputs are caught by libFuzzer's -timeout (scripts/fuzz.sh sets it).
//
// The input is written to a scratch folder of its own and dumped from there
// with bitmap saving switched off, so nothing lands beside the corpus.
#include <sanitizer/allocator_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump.h"
#include "murb_walker.h"

namespace {

constexpr size_t kAllowance = 64 * 1024;

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void OnMalloc(const volatile void*, size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void*) {}

// What read_murb asks of the walk.
class BulkWalk : public texcodec::tools::MurbVisitor {
public:
    bool VisitsEveryLevel() const override { return false; }
};

std::string folder;
std::string inputPath;

void RemoveScratch() {
    std::remove(inputPath.c_str());
    rmdir(folder.c_str());
}

[[noreturn]] void Violation(const char* what, const texcodec::texdump::DumpStatus& status) {
    std::fprintf(stderr, "texdump_fuzz: %s (status %d, message \"%s\")\n", what, status.exitStatus,
                 status.message.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/texdump_fuzz.XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        std::perror("texdump_fuzz: mkdtemp");
        std::abort();
    }
    inputPath = folder + "/input.mrb";
    std::atexit(RemoveScratch);
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror("texdump_fuzz: writing the input");
        std::abort();
    }
    const char* argv[] = {"texdump", inputPath.c_str()};
    texcodec::texdump::DumpOptions options;
    options.saveBitmaps = false;

    largest.store(0);
    watching.store(true);
    const texcodec::texdump::DumpStatus status = texcodec::texdump::RunDump(2, argv, options);
    watching.store(false);
    std::fflush(stdout);

    if (status.exitStatus != 0 && status.exitStatus != 1) Violation("exit status other than 0 and 1", status);
    if ((status.exitStatus == 1) == status.message.empty()) Violation("message and status disagree", status);
    BulkWalk bulk;
    const texcodec::tools::MurbWalkEnd walked = texcodec::tools::WalkMurb(texcodec::tools::MurbView(bytes, size), bulk);
    const bool accepted = walked.problem.fault == texcodec::tools::MurbFault::None;
    if (accepted != (status.exitStatus == 0)) Violation("the bulk walk's verdict differs from texdump's", status);
    const std::string reason = texcodec::tools::MurbProblemText(walked.problem);
    if (!accepted && walked.problem.fault != texcodec::tools::MurbFault::NoMagic &&
        walked.problem.fault != texcodec::tools::MurbFault::LevelTooLarge &&
        status.message != inputPath + ": " + reason + "\n") {
        Violation("the bulk walk's reason differs from texdump's", status);
    }
    if (largest.load() > 8 * size + kAllowance) {
        std::fprintf(stderr, "texdump_fuzz: allocation of %zu bytes for a file of %zu bytes\n", largest.load(), size);
        Violation("allocation beyond what the levels need", status);
    }
    return 0;
}
