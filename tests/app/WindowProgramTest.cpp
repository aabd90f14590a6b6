// The zelmar executable as a child process: --help and --version print their texts with or without a
// display, and without a display that can be opened zelmar says so in one line and exits 1.
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/cli/CliProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// No display and no platform: entries without "=" remove the variable in the child.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE=en"};

std::vector<std::string> With(std::vector<std::string> environment, const std::string& entry)
{
    environment.push_back(entry);
    return environment;
}

TEST(WindowProgram, HelpAndVersionPrintWithOrWithoutADisplayAndNoDisplayIsOneLine)
{
    const std::string noDisplay = std::string("zelmar: ") + LoadString(res::kStrNoDisplay, Language::English) + "\n";
    const std::string unreachable =
        "zelmar: " + FormatString(res::kStrDisplayUnavailable, ":65000", Language::English) + "\n";
    const std::function<void()> fullOutput = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full >= 0) ::dup2(full, 1);
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        int status;
        std::string out;  // its beginning
        std::string err;  // all of it
        bool needsQt = false;
        std::function<void()> inChild = {};
    } cases[] = {
        {"help without a display", {"--help"}, kNoDisplay, 0, "usage: zelmar [SOURCE]...", ""},
        {"help in Japanese", {"--help"}, With(kNoDisplay, "LANGUAGE=ja"), 0, "使い方: zelmar", ""},
        {"help with a display", {"--help"}, With(kNoDisplay, "QT_QPA_PLATFORM=offscreen"), 0, "usage: zelmar", ""},
        {"version after a source", {"clip.avi", "--version"}, kNoDisplay, 0, "zelmar " ZELMAR_VERSION "\n", ""},
        {"help that cannot be written",
         {"--help"},
         kNoDisplay,
         1,
         "",
         "zelmar: standard output: No space left on device\n",
         false,
         fullOutput},
        {"no display", {}, kNoDisplay, 1, "", noDisplay, true},
        {"a source named --help, no display", {"--", "--help"}, kNoDisplay, 1, "", noDisplay, true},
        {"a display that cannot be opened", {}, With(kNoDisplay, "DISPLAY=:65000"), 1, "", unreachable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef ZELMAR_WITH_QT
        if (c.needsQt) continue;  // without Qt zelmar needs no display
#endif
        cli::CToolProcess zelmar(c.args, "/", false, c.environment, ZELMAR_WINDOW, c.inChild);
        ASSERT_TRUE(zelmar.Started());
        EXPECT_EQ(zelmar.Finish(), c.status);
        EXPECT_EQ(zelmar.Out().substr(0, c.out.size()), c.out);
        if (c.out.empty()) {
            EXPECT_EQ(zelmar.Out(), "");
        }
        EXPECT_EQ(zelmar.Err(), c.err);
    }
}

}  // namespace
