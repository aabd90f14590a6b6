// Staged output files: what is on disk after a commit, a discard, a refused replacement, someone else's
// hand on a file being written, and a killed run.
#include "platform/system/StagedFiles.h"
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class CDir {
public:
    explicit CDir(const std::string& name) : m_path(TestScratchDir() + name + "/") { ::mkdir(m_path.c_str(), 0777); }
    std::string operator/(const std::string& name) const { return m_path + name; }
    const std::string& Path() const { return m_path; }
    // The names in the directory, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    int Temporaries() const
    {
        int n = 0;
        for (const std::string& name : Names()) n += CStagedFiles::IsTemporaryName(name) ? 1 : 0;
        return n;
    }

private:
    std::string m_path;
};

void Save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Write(CFile* file, int64_t offset, const std::string& text)
{
    return file != nullptr && file->WriteAt(offset, text.data(), text.size());
}

// The temporary file of a staged set that holds one file, by its name in the directory.
std::string OnlyTemporary(const CDir& dir)
{
    for (const std::string& name : dir.Names())
        if (CStagedFiles::IsTemporaryName(name)) return dir / name;
    return {};
}

TEST(StagedFiles, TemporaryNamesFitADirectoryEntryAndAreRecognisedByTheirShapeAlone)
{
    const std::string tag = "a1b2c3d4";
    EXPECT_EQ(CStagedFiles::TemporaryName("clip-KDV.avi", tag), ".clip-KDV.avi.zelmar-a1b2c3d4.part");
    // A name of 255 bytes is shortened, and not inside a UTF-8 sequence ("é" is two bytes).
    std::string longName;
    while (longName.size() < 255) longName += "\xC3\xA9";
    const std::string made = CStagedFiles::TemporaryName(longName, tag);
    EXPECT_LE(made.size(), 255u);
    EXPECT_GE(made.size(), 253u);
    EXPECT_EQ(made.substr(0, 3), ".\xC3\xA9");
    EXPECT_EQ(made.substr(made.size() - 23, 3), "\xC3\xA9.");
    const struct {
        std::string name;
        bool ours;
    } names[] = {{".clip.avi.zelmar-a1b2c3d4.part", true},
                 {made, true},
                 {".zelmar-a1b2c3d4.part", false},
                 {"clip.avi.zelmar-a1b2c3d4.part", false},
                 {".clip.avi.zelmar-A1B2C3D4.part", false},
                 {".clip.avi.zelmar-a1b2c3d.part", false},
                 {".clip.avi.zelmar-a1b2c3d4.prt", false},
                 {".clip.avi.zelmer-a1b2c3d4.part", false},
                 {"clip.avi", false},
                 {"", false}};
    for (const auto& n : names) EXPECT_EQ(CStagedFiles::IsTemporaryName(n.name), n.ours) << n.name;
}

TEST(StagedFiles, FilesAppearUnderTheirNamesOnlyWhenCommittedAndADiscardLeavesOlderFilesAsTheyWere)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "discard");
        const CDir dir(commit ? "commit" : "discard");
        Save(dir / "t.avi", "older");
        {
            CStagedFiles staged;
            ASSERT_TRUE(Write(staged.Create(dir / "t.avi"), 0, "target"));
            ASSERT_TRUE(Write(staged.Create(dir / "t.000"), 0, "segment"));
            // While written, both lie under temporary names; the older file is untouched.
            EXPECT_EQ(dir.Temporaries(), 2);
            EXPECT_EQ(Load(dir / "t.avi"), "older");
            EXPECT_EQ(::access((dir / "t.000").c_str(), F_OK), -1);
            EXPECT_EQ(staged.FinalPaths(), (std::vector<std::string>{dir / "t.avi", dir / "t.000"}));
            if (commit) {
                CStagedFiles::Failure failure;
                ASSERT_TRUE(staged.Commit([&](const std::string& path) { return path == dir / "t.avi"; }, &failure));
                ASSERT_EQ(staged.Committed().size(), 2u);
                EXPECT_EQ(staged.Committed()[0].path, dir / "t.avi");
                EXPECT_EQ(staged.Committed()[1].length, 7);
                EXPECT_TRUE(StillTheSameFile(staged.Committed()[0]));
            }
        }  // the staging ends: what was not committed goes
        EXPECT_EQ(dir.Temporaries(), 0);
        EXPECT_EQ(Load(dir / "t.avi"), commit ? "target" : "older");
        EXPECT_EQ(::access((dir / "t.000").c_str(), F_OK) == 0, commit);
    }
}

// A final name that holds a file nobody agreed to give up stops the commit: the files renamed before it
// go back, and nothing of the set stays. A link at a final name is replaced as a name, never followed.
TEST(StagedFiles, AnExistingFileIsReplacedOnlyWhenAllowedAndALinkIsNeverFollowed)
{
    const CDir dir("replace");
    Save(dir / "victim", "victim");
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        ::unlink((dir / "t.avi").c_str());
        ::unlink((dir / "t.000").c_str());
        ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "t.avi").c_str()), 0);
        CStagedFiles staged;
        ASSERT_TRUE(Write(staged.Create(dir / "t.avi"), 0, "target"));
        ASSERT_TRUE(Write(staged.Create(dir / "t.000"), 0, "segment"));
        CStagedFiles::Failure failure;
        EXPECT_EQ(staged.Commit([&](const std::string&) { return allowed; }, &failure), allowed);
        EXPECT_EQ(Load(dir / "victim"), "victim");
        EXPECT_EQ(dir.Temporaries(), 0);
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "t.avi").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), !allowed);
        EXPECT_EQ(::access((dir / "t.000").c_str(), F_OK) == 0, allowed);
        if (!allowed) {
            EXPECT_EQ(failure.path, dir / "t.avi");
            EXPECT_EQ(failure.error, EEXIST);
            EXPECT_TRUE(staged.Committed().empty());
        } else {
            EXPECT_EQ(Load(dir / "t.avi"), "target");
        }
    }
}

// What someone else does to a file being written, each found by the check before the file is kept; a
// file put at the temporary name by someone else is theirs and stays.
TEST(StagedFiles, AFileRemovedReplacedOrCutByOthersIsNotKept)
{
    using Finding = CStagedFiles::Finding;
    const struct Case {
        const char* what;
        void (*act)(const std::string& temporary);
        bool writeAfter;  // the writer goes on after the act
        Finding finding;
        bool foreignStays;
    } cases[] = {
        {"removed", [](const std::string& t) { ::unlink(t.c_str()); }, false, Finding::Removed, false},
        {"removed, written on", [](const std::string& t) { ::unlink(t.c_str()); }, true, Finding::Removed, false},
        {"replaced",
         [](const std::string& t) {
             Save(t + ".other", "theirs");
             ::rename((t + ".other").c_str(), t.c_str());
         },
         false, Finding::Replaced, true},
        {"emptied at the end", [](const std::string& t) { (void)!::truncate(t.c_str(), 0); }, false, Finding::Changed,
         false},
        {"emptied, then written on", [](const std::string& t) { (void)!::truncate(t.c_str(), 0); }, true,
         Finding::Changed, false},
        {"grown", [](const std::string& t) { std::ofstream(t, std::ios::app) << "more"; }, false, Finding::Changed,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CDir dir(std::string("others-") + c.what);
        CStagedFiles staged;
        CFile* file = staged.Create(dir / "t.avi");
        ASSERT_TRUE(Write(file, 0, "first part "));
        const std::string temporary = OnlyTemporary(dir);
        ASSERT_FALSE(temporary.empty());
        c.act(temporary);
        // A write that finds the file shorter than written fails rather than hide the hole.
        if (c.writeAfter) {
            EXPECT_EQ(Write(file, 11, "second part"), c.finding != Finding::Changed);
        }
        EXPECT_EQ(staged.Check().finding, c.finding);
        CStagedFiles::Failure failure;
        EXPECT_FALSE(staged.Commit([](const std::string&) { return true; }, &failure));
        EXPECT_EQ(failure.finding, c.finding);
        EXPECT_EQ(failure.path, dir / "t.avi");
        EXPECT_EQ(::access((dir / "t.avi").c_str(), F_OK), -1);
        EXPECT_EQ(Load(temporary) == "theirs", c.foreignStays);
    }
}

// A killed run leaves its temporary file unlocked: the next file staged in that directory removes it. A
// file another run still holds, and names that only look alike, stay.
TEST(StagedFiles, TheLeftoversOfAKilledRunGoAndAFileARunStillWritesStays)
{
    const CDir dir("leftovers");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CStagedFiles staged;
        if (!Write(staged.Create(dir / "killed.avi"), 0, "half")) ::_exit(1);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(dir.Temporaries(), 1);
    const std::string killed = OnlyTemporary(dir);
    CStagedFiles running;
    ASSERT_TRUE(Write(running.Create(dir / "running.avi"), 0, "busy"));  // removes the killed run's file
    EXPECT_EQ(::access(killed.c_str(), F_OK), -1);
    ASSERT_EQ(dir.Temporaries(), 1);
    const std::string held = OnlyTemporary(dir);
    Save(dir / ".look.avi.zelmar-ABCDEFGH.part", "mine");
    Save(dir / "look.avi.zelmar-abcdefgh.part", "mine");
    // Another staging in the same directory finds the running one locked.
    CStagedFiles second;
    ASSERT_NE(second.Create(dir / "second.avi"), nullptr);
    EXPECT_EQ(Load(held), "busy");
    EXPECT_EQ(Load(dir / ".look.avi.zelmar-ABCDEFGH.part"), "mine");
    EXPECT_EQ(Load(dir / "look.avi.zelmar-abcdefgh.part"), "mine");
    EXPECT_EQ(CStagedFiles::RemoveLeftovers(dir.Path()), 0);
}

TEST(StagedFiles, ASyncFindsWhetherTheCommittedFileIsStillTheOneWritten)
{
    const CDir dir("sync");
    CStagedFiles staged;
    ASSERT_TRUE(Write(staged.Create(dir / "t.avi"), 0, "target"));
    ASSERT_TRUE(staged.Commit({}, nullptr));
    const FileIdentity written = staged.Committed().at(0);
    int error = -1;
    EXPECT_TRUE(SyncIfSame(written, &error));
    EXPECT_EQ(error, 0);
    Save(dir / "other", "target");
    ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "t.avi").c_str()), 0);
    EXPECT_FALSE(StillTheSameFile(written));
    EXPECT_FALSE(SyncIfSame(written, &error));
    EXPECT_EQ(error, 0);
}

}  // namespace
