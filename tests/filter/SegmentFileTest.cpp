// Absolute paths, as the names of segment files are made, and where a record's segment file is looked for.
#include "filter/SegmentResolver.h"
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

TEST(SegmentResolver, ANameIsTakenAsWrittenThenBesideTheReference)
{
    CScratchDir dir("resolve");
    std::filesystem::create_directories(dir / "ref/sub");
    std::filesystem::create_directories(dir / "elsewhere");
    const std::string ref = Real(dir / "ref");
    for (const std::string& file : {ref + "/clip.000", ref + "/sub/deep.000", dir / "elsewhere/clip.000",
                                    dir / "elsewhere/own.000"})
        Save(file, {1});
    const std::string reference = ref + "/clip.avi";
    // Each case runs from a working directory that holds a file of every name, which must never be taken.
    const std::string cwd = dir / "cwd";
    std::filesystem::create_directories(cwd + "/sub");
    for (const char* decoy : {"clip.000", "sub/deep.000", "gone.000", "own.000"}) Save(cwd + "/" + decoy, {2});
    CWorkingDirectory inCwd(cwd);
    const struct Case {
        std::string name;
        std::string reference;
        std::string expected;
    } cases[] = {
        {dir / "elsewhere/own.000", reference, dir / "elsewhere/own.000"},
        {dir / "elsewhere/clip.000", reference, dir / "elsewhere/clip.000"},  // there: the same name beside is not wanted
        {"clip.000", reference, ref + "/clip.000"},
        {"sub/deep.000", reference, ref + "/sub/deep.000"},
        {"./sub/../clip.000", reference, ref + "/clip.000"},
        {"/moved/away/clip.000", reference, ref + "/clip.000"},
        {"/moved/away/deep.000", reference, "/moved/away/deep.000"},  // not beside either: missing
        {"other/clip.000", reference, ref + "/clip.000"},
        {"gone.000", reference, ref + "/gone.000"},
        {"D:\\video\\clip.000", reference, ref + "/D:\\video\\clip.000"},
        {"clip.000", "clip.avi", Real(cwd) + "/clip.000"},  // a reference named relatively lies in the working directory
        {"clip.000", "", ""},
        {"/moved/away/clip.000", "", "/moved/away/clip.000"},
        {"", reference, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveSegmentFile(c.name, c.reference), c.expected) << c.name << " of " << c.reference;
}

}  // namespace
