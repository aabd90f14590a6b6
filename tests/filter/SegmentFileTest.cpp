// Absolute paths, as the names of segment files are made.
#include "platform/system/Paths.h"
#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

using namespace filtertest;

// The directory as the kernel names it, which is what AbsolutePath gives for one that exists.
std::string Real(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

TEST(AbsolutePath, RelativeNamesGoAgainstTheWorkingDirectoryAndDotsGo)
{
    CScratchDir dir("absolute");
    std::filesystem::create_directories(dir / "real/sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    const std::string real = Real(dir / "real");
    ASSERT_FALSE(real.empty());
    CWorkingDirectory cwd(dir / "real");
    const struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"clip.avi", real + "/clip.avi"},
        {"./clip.avi", real + "/clip.avi"},
        {"sub/../clip.avi", real + "/clip.avi"},
        {"sub//./clip.avi", real + "/sub/clip.avi"},
        {"../link/sub/clip.avi", real + "/sub/clip.avi"},  // through the link, as the kernel names it
        {dir / "link/clip.avi", real + "/clip.avi"},
        {"missing/../clip.avi", real + "/clip.avi"},         // lexically, where a directory is not there
        {"missing/a/./../b//clip.avi", real + "/missing/b/clip.avi"},
        {"/nowhere//at/../all/clip.avi", "/nowhere/all/clip.avi"},
        {"/../../clip.avi", "/clip.avi"},
        {"/clip.avi", "/clip.avi"},
        {"sub/..", real},
        {"sub/", real + "/sub/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.path), c.expected) << c.path;
}

}  // namespace
