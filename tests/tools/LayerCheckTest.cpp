// scripts/check-layers against this repository and against small trees that break the layer table.
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the layer script as a child process and compares its exit status and text with what a tree
// should give. CheckLayers returns both in a Checked, whose status stays -1 when the script could
// not be started or did not exit by itself, a value no test expects. Write lays out the small
// trees file by file under the scratch directory.
struct Checked {
    int status = -1;
    std::string output;
};

// Standard error is folded into the output, so a complaint on either stream reaches the
// comparison; the quotes keep a root with spaces one argument.
Checked CheckLayers(const std::string& root)
{
    Checked c;
    const std::string command = std::string(ZELMAR_SOURCE_DIR) + "/scripts/check-layers '" + root + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return c;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) c.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code: an exit with 1 usually arrives as 256, and
    // WEXITSTATUS brings back the 1.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

void Write(const std::filesystem::path& path, const std::string& text)
{
    // ofstream creates a file but not its folders.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(LayerCheck, TheRepositoryKeepsItsLayers)
{
    const Checked c = CheckLayers(ZELMAR_SOURCE_DIR);
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.output, "");
}

// A tree of three layers: top may include middle, middle may include bottom.
TEST(LayerCheck, AnIncludeAgainstTheTableIsNamedAndFails)
{
    const std::string table = "<!-- layers: read by scripts/check-layers -->\n| folder | may include |\n|---|---|\n"
                              "| `top` | `middle` |\n| `middle` | `bottom` |\n| `bottom` | |\n<!-- /layers -->\n";
    const struct Case {
        const char* what;
        const char* file;
        const char* code;
        int status;
        const char* said;
    } cases[] = {
        {"down one layer", "top/a.cpp", "#include \"middle/m.h\"\n", 0, ""},
        {"down two layers, through the table", "top/a.cpp", "#include \"top/a.h\"\n#include \"bottom/b.h\"\n", 0, ""},
        {"up a layer", "bottom/b.cpp", "// the lowest layer\n#include \"middle/m.h\"\n", 1,
         "bottom/b.cpp:2: includes middle/m.h, but bottom may not include middle\n"},
        {"a folder the table does not name", "side/s.cpp", "#include \"bottom/b.h\"\n", 1,
         "side/s.cpp: the folder side is not in the layer table of docs/ARCHITECTURE.md\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root per case, layers0 to layers3, keeps one case's source file out of the next
        // one's tree.
        const std::filesystem::path root = TestScratchDir() + "layers" + std::to_string(n++);
        Write(root / "docs/ARCHITECTURE.md", table);
        Write(root / c.file, c.code);
        // The tests include what they test, and are not checked.
        Write(root / "tests/t.cpp", "#include \"top/a.h\"\n");
        const Checked checked = CheckLayers(root.string());
        EXPECT_EQ(checked.status, c.status) << checked.output;
        EXPECT_EQ(checked.output, c.said);
    }
}

}  // namespace
