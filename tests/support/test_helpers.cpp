/*
 * Gives tests scratch folders and child processes: a folder lasts as long as its TempFolder, and
 * RunProgram runs a program inside a given folder, catching its output in two files there that it
 * reads back and deletes.
 */
#include "test_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace texcodec_test {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

RunResult RunProgram(const fs::path& folder, std::vector<std::string> args, rlim_t limitDataBytes,
                     const std::string& program, const std::function<void()>& inChild) {
    RunResult result;
    if (args.empty()) return result;
    const std::string file = program.empty() ? args[0] : program;
    const fs::path outPath = folder / ".stdout";
    const fs::path errPath = folder / ".stderr";
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // Output still buffered here would be copied into the child and written a second time by its
    // freopen.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, while a relative folder still resolves.
        std::FILE* out = std::freopen(outPath.c_str(), "wb", stdout);
        std::FILE* err = std::freopen(errPath.c_str(), "wb", stderr);
        if (out == nullptr || err == nullptr || chdir(folder.c_str()) != 0) _exit(127);
        if (limitDataBytes != 0) {
            const rlimit limit = {limitDataBytes, limitDataBytes};
            setrlimit(RLIMIT_DATA, &limit);
        }
        if (inChild) inChild();
        execvp(file.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    // The child exits with 127 when its setup or execvp fails, so a program that itself returns
    // 127 also gives -1.
    if (result.status == 127) result.status = -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

}  // namespace texcodec_test
