// The asset build in examples/assets, run the way its comments say, in a
// scratch copy of the checkout's layout (the example and tests/data) with a
// copy of the built mrbpack: every texture built once and right, a second
// run building nothing, a changed image rebuilding only its own texture, a
// newer mrbpack rebuilding every texture, and (ninja) an added image found
// in the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using texcodec_test::ReadFile;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;
using texcodec_test::TempFolder;

struct Asset {
    const char* image;
    const char* output;
    const char* format;  // the one the example gives this texture
};

const Asset kAssets[] = {
    {"coffee.png", "out/coffee.dds", "dxt1"},
    {"horse-alpha.png", "out/horse-alpha.dds", "dxt5"},
};

bool Have(const char* program) {
    TempFolder folder;
    return RunProgram(folder.path(), {program, "--version"}).status == 0;
}

class BuildExample : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(assets_);
        fs::create_directories(root_.path() / "tests/data");
        for (const char* file : {"Makefile", "configure.py"})
            fs::copy_file(fs::path(SOURCE_DIR) / "examples/assets" / file, assets_ / file);
        for (const Asset& t : kAssets)
            fs::copy_file(fs::path(SOURCE_DIR) / "tests/data" / t.image, root_.path() / "tests/data" / t.image);
        // A copy, so that making it newer touches nothing of the build.
        fs::create_directories(root_.path() / "bin");
        fs::copy_file(MRBPACK_PATH, mrbpack_);
    }

    // mrbpack as a newer program than every texture built so far (and older
    // than those built next).
    void UpgradeMrbpack() { fs::last_write_time(mrbpack_, fs::file_time_type::clock::now()); }

    // What mrbpack writes for the texture when run by hand (in the given
    // format and at the given level, or the example's).
    std::string Expected(const Asset& t, const char* format = nullptr, const char* level = "0") {
        const fs::path byHand = root_.path() / "by-hand.dds";
        const RunResult pack = RunProgram(
            root_.path(), {MRBPACK_PATH, "--format", format != nullptr ? format : t.format, "--level", level,
                           (root_.path() / "tests/data" / t.image).string(), byHand.string()});
        EXPECT_EQ(pack.status, 0) << pack.err;
        return ReadFile(byHand);
    }

    void ExpectEveryTextureBuilt() {
        for (const Asset& t : kAssets) {
            SCOPED_TRACE(t.output);
            ASSERT_TRUE(fs::exists(assets_ / t.output));
            EXPECT_TRUE(ReadFile(assets_ / t.output) == Expected(t));
        }
    }

    RunResult Make(std::vector<std::string> args) {
        args.insert(args.begin(), "make");
        args.push_back("MRBPACK=" + mrbpack_.string());
        return RunProgram(assets_, args);
    }

    TempFolder root_;
    const fs::path assets_ = root_.path() / "examples/assets";
    const fs::path mrbpack_ = root_.path() / "bin/mrbpack";
};

TEST_F(BuildExample, MakeBuildsEachTextureOnceAndOnlyWhatChanged) {
    if (!Have("make")) GTEST_SKIP() << "make is not installed (Debian package make)";
    const RunResult first = Make({"-j"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ExpectEveryTextureBuilt();
    EXPECT_EQ(Make({"-q"}).status, 0) << "a second run would rebuild something";

    // The build back-dated (mrbpack and the images two minutes, textures
    // one), so that an image touched now is newer than its texture whatever
    // the file system's time resolution.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    fs::last_write_time(mrbpack_, now - std::chrono::minutes(2));
    for (const Asset& t : kAssets) {
        fs::last_write_time(root_.path() / "tests/data" / t.image, now - std::chrono::minutes(2));
        fs::last_write_time(assets_ / t.output, now - std::chrono::minutes(1));
    }
    ASSERT_EQ(Make({"-q"}).status, 0);
    const fs::path horse = assets_ / kAssets[1].output;
    const fs::file_time_type horseBuilt = fs::last_write_time(horse);
    fs::last_write_time(root_.path() / "tests/data" / kAssets[0].image, now);
    EXPECT_EQ(Make({"-q"}).status, 1) << "a changed image is not noticed";
    const RunResult again = Make({"-j"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("coffee.dds"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("horse-alpha.dds"), std::string::npos) << again.out;
    EXPECT_TRUE(fs::last_write_time(horse) == horseBuilt);
    EXPECT_EQ(Make({"-q"}).status, 0);

    UpgradeMrbpack();
    EXPECT_EQ(Make({"-q"}).status, 1) << "a new mrbpack is not noticed";
    const RunResult upgraded = Make({"-j"});
    ASSERT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    for (const Asset& t : kAssets) EXPECT_NE(upgraded.out.find(t.output), std::string::npos) << upgraded.out;
    EXPECT_EQ(Make({"-q"}).status, 0);
}

TEST_F(BuildExample, NinjaFileFromTheFolderBuildsTheSameTexturesAndFollowsTheFolderAndTheTool) {
    if (!Have("ninja")) GTEST_SKIP() << "ninja is not installed (Debian package ninja-build)";
    // As the README runs it, from the top of the checkout; mrbpack found on
    // PATH.
    const char* inherited = std::getenv("PATH");
    const std::string path =
        "PATH=" + mrbpack_.parent_path().string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
    const RunResult configure =
        RunProgram(root_.path(), {"env", path, "/usr/bin/python3", "examples/assets/configure.py"});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const auto ninja = [&] { return RunProgram(root_.path(), {"ninja", "-C", "examples/assets"}); };
    const RunResult first = ninja();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ExpectEveryTextureBuilt();
    const RunResult second = ninja();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("no work to do"), std::string::npos) << second.out;

    UpgradeMrbpack();
    const RunResult upgraded = ninja();
    ASSERT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    for (const Asset& t : kAssets) EXPECT_NE(upgraded.out.find(t.output), std::string::npos) << upgraded.out;

    // An image added to the folder: build.ninja is written again and only
    // the new texture is packed.
    fs::copy_file(root_.path() / "tests/data" / kAssets[0].image, root_.path() / "tests/data/added.png");
    const RunResult added = ninja();
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    EXPECT_NE(added.out.find("configure.py"), std::string::npos) << added.out;
    EXPECT_NE(added.out.find("out/added.dds"), std::string::npos) << added.out;
    for (const Asset& t : kAssets) EXPECT_EQ(added.out.find(t.output), std::string::npos) << added.out;
    EXPECT_TRUE(ReadFile(assets_ / "out/added.dds") == Expected(kAssets[0]));
    EXPECT_NE(ninja().out.find("no work to do"), std::string::npos);
}

// A format and a level for every texture: FORMAT and LEVEL on make's command
// line, --format and --level for configure.py; the textures are mrbpack's at
// that level (level 3 differs from the default, so a level dropped shows).
TEST_F(BuildExample, MakeAndNinjaTakeAFormatAndALevelForEveryTexture) {
    if (!Have("make")) GTEST_SKIP() << "make is not installed (Debian package make)";
    const RunResult made = Make({"FORMAT=bc7", "LEVEL=3", "OUT=bc7"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const Asset& t : kAssets) {
        SCOPED_TRACE(t.image);
        const std::string expected = Expected(t, "bc7", "3");
        EXPECT_FALSE(expected == Expected(t, "bc7", "0"));
        const fs::path texture = assets_ / "bc7" / fs::path(t.output).filename();
        EXPECT_TRUE(ReadFile(texture) == expected);
    }
    if (!Have("ninja")) GTEST_SKIP() << "ninja is not installed (Debian package ninja-build)";
    const RunResult configure =
        RunProgram(root_.path(), {"/usr/bin/python3", "examples/assets/configure.py", "--mrbpack", mrbpack_.string(),
                                  "--format", "bc7", "--level", "3", "--out", "ninja-bc7"});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const RunResult built = RunProgram(root_.path(), {"ninja", "-C", "examples/assets"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    for (const Asset& t : kAssets) {
        SCOPED_TRACE(t.image);
        EXPECT_TRUE(ReadFile(assets_ / "ninja-bc7" / fs::path(t.output).filename()) == Expected(t, "bc7", "3"));
    }
    const RunResult refused = RunProgram(root_.path(), {"/usr/bin/python3", "examples/assets/configure.py", "--mrbpack",
                                                        mrbpack_.string(), "--level", "5"});
    EXPECT_EQ(refused.status, 2);
}

TEST_F(BuildExample, ConfigureRefusesAMissingMrbpackInOneLine) {
    const RunResult run = RunProgram(root_.path(), {"env", "PATH=/nonexistent", "/usr/bin/python3",
                                                    "examples/assets/configure.py"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no mrbpack program on PATH: give --mrbpack PATH or put it on PATH"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(assets_ / "build.ninja"));
}

}  // namespace
