// Small helpers the test suites share: float bits, a scratch folder, and
// running a program as a child process with its output captured.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace texcodec_test {

// Floats are compared by their bits: a 4-ULP tolerance would hide a fused
// multiply-add or a double rounding.
inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string ReadFile(const std::filesystem::path& path);

// A folder of its own, removed with everything in it on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "texcodec_test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when the program did not run or exit normally
};

// Runs args (argv[0] first) in folder; the program is args[0], looked up in
// PATH, or program when given. limitDataBytes, when non-zero, caps the
// child's data segment so that a large allocation fails. inChild, when
// given, runs in the child just before the program starts (to set a limit or
// a signal disposition the program inherits).
RunResult RunProgram(const std::filesystem::path& folder, std::vector<std::string> args, rlim_t limitDataBytes = 0,
                     const std::string& program = "", const std::function<void()>& inChild = nullptr);

}  // namespace texcodec_test
