// One image through mrbpack's PackImage with each of its allocations made to
// fail in turn, whichever thread makes it: the image is written whole or
// reported, every thread it started is joined, and no temporary is left.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "batch.h"
#include "pack.h"
#include "test_helpers.h"

namespace {

// Allocations still to succeed before one fails; negative when none is to.
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<bool> failed{false};

// Whether the code at address belongs to this program rather than to a
// shared library. Only those allocations are counted: the image decoder's
// library does not survive a failed allocation of its own, and the standard
// library's are reached from it as well.
bool InThisProgram(void* address) {
    static const void* const base = [] {
        Dl_info self;
        return dladdr(reinterpret_cast<void*>(&InThisProgram), &self) != 0 ? self.dli_fbase : nullptr;
    }();
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fbase == base;
}

// An allocation for code at caller: fails when it is the one chosen.
void* Allocate(std::size_t size, void* caller) {
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 && InThisProgram(caller) &&
        allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
        failed.store(true, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size, void* caller) noexcept {
    try {
        return Allocate(size, caller);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every operator new and delete of the program is replaced as a set (a
// sanitizer's own forms must not pair with these), so the test can fail
// exactly one allocation that this program's own code makes.
__attribute__((noinline)) void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, __builtin_return_address(0));
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size, __builtin_return_address(0));
}

// GCC takes the replaced pairs for a mismatch: the memory does come from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;

TEST(PackImage, AnyFailedAllocationIsReportedAndLeavesNothingBehind) {
    texcodec_test::TempFolder folder("pack_test");
    const std::string input = (fs::path(TEXCODEC_TEST_DATA_DIR) / "horse-alpha.png").string();
    const std::string output = (folder.path() / "horse.mrb").string();
    texcodec::mrbpack::PackSettings settings;
    std::string error;
    {
        texcodec::mrbpack::ThreadBudget budget(4);
        texcodec::mrbpack::BatchProgress progress(1, false);
        ASSERT_TRUE(texcodec::mrbpack::PackImage(input, output, settings, &budget, &progress, &error)) << error;
    }
    const std::string expected = texcodec_test::ReadFile(output);
    fs::remove(output);

    int reported = 0, thrown = 0, written = 0;
    for (long failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        texcodec::mrbpack::ThreadBudget budget(4);
        texcodec::mrbpack::BatchProgress progress(1, false);
        error.clear();
        bool packed = false, threw = false;
        failed = false;
        allocationsBeforeFailure = failing;
        try {
            packed = texcodec::mrbpack::PackImage(input, output, settings, &budget, &progress, &error);
        } catch (const std::bad_alloc&) {
            threw = true;  // mrbpack reports these as "out of memory"
        }
        allocationsBeforeFailure = -1;
        if (!failed) {  // every allocation of the call succeeded: the sweep is done
            EXPECT_TRUE(packed) << error;
            break;
        }
        if (packed) {
            ++written;  // an allocation whose failure has a way round
            EXPECT_EQ(texcodec_test::ReadFile(output), expected);
            fs::remove(output);
        } else if (threw) {
            ++thrown;
        } else {
            ++reported;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            ADD_FAILURE() << "left behind: " << entry.path().filename();
    }
    std::printf("failed allocations: %d reported, %d thrown, %d worked round\n", reported, thrown, written);
    EXPECT_GT(reported, 0);
}

}  // namespace
