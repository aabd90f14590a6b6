// The scratch directory of test processes: the temporary directory of the run, and gone at exit.
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool IsDirectory(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

TEST(TestScratch, IsTheTemporaryDirectoryOfTheRun)
{
    const std::string& dir = TestScratchDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_EQ(testing::TempDir(), dir);
    const char* tmpdir = std::getenv("TMPDIR");
    ASSERT_NE(tmpdir, nullptr);
    EXPECT_EQ(std::string(tmpdir) + "/", dir);
    EXPECT_NE(dir.find("/zelmar-test-" + std::to_string(::getpid()) + "-"), std::string::npos) << dir;
}

TEST(TestScratch, AForkedChildThatExitsLeavesItToItsParent)
{
    const std::string kept = TestScratchDir() + "kept.txt";
    std::ofstream(kept) << "x";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(0);  // runs the static destructors, unlike _exit
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(IsDirectory(TestScratchDir()));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

// A process of its own makes its directory inside this one's (it inherits the environment) and
// removes it, with the file it wrote, when it exits.
TEST(TestScratch, GoesWithTheProcessThatMadeIt)
{
    FILE* pipe = ::popen("\"" ZELMAR_SCRATCH_PROBE "\"", "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(read);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string probeDir(line);
    if (!probeDir.empty() && probeDir.back() == '\n') probeDir.pop_back();
    EXPECT_EQ(probeDir.rfind(TestScratchDir(), 0), 0u) << probeDir;
    EXPECT_NE(probeDir, TestScratchDir());
    EXPECT_FALSE(std::filesystem::exists(probeDir)) << probeDir;
    EXPECT_TRUE(IsDirectory(TestScratchDir()));
}
