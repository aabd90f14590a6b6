// Doubles and sources for engine tests: a recording progress window, a scripted reference locator,
// reference AVIs with their segment files, and reading a target back.
#pragma once

#include "engine/ConversionEngine.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/ByteIo.h"
#include "platform/system/StagedFiles.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/media/TestGraph.h"

#include <condition_variable>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CRecordingProgress final : public IProgressDisplay {
public:
    std::vector<ProgressSnapshot> shown;
    std::vector<int> percents;  // of each snapshot shown
    int takeCancelCalls = 0;
    // Called on each TakeCancel with its number (from 1); true cancels.
    std::function<bool(int)> cancelWhen = [](int) { return false; };

    void Show(const ProgressSnapshot& snapshot) override
    {
        shown.push_back(snapshot);
        percents.push_back(snapshot.percent);
    }
    bool TakeCancel() override { return cancelWhen(++takeCancelCalls); }
    void Clear()
    {
        shown.clear();
        percents.clear();
    }
};

// Answers question kStrLocateQuestion and the file chooser from a script; can hold the streaming thread in the
// question until released, as a user who has not answered yet.
class CScriptedLocator final : public IReferenceLocator {
public:
    bool confirm = false;
    std::string chosen;  // empty: the chooser is cancelled
    bool holdInQuestion = false;
    int questions = 0;
    int choosers = 0;

    bool ConfirmLocate() override
    {
        std::unique_lock lock(m_lock);
        ++questions;
        m_asked.notify_all();
        m_released.wait(lock, [&] { return !holdInQuestion; });
        return confirm;
    }
    bool ChooseFile(const std::string& missing, std::string* path) override
    {
        ++choosers;
        lastMissing = missing;
        if (chosen.empty()) return false;
        *path = chosen;
        return true;
    }
    // Waits (bounded) until the question has been asked.
    bool WaitAsked()
    {
        std::unique_lock lock(m_lock);
        return m_asked.wait_for(lock, std::chrono::seconds(20), [&] { return questions > 0; });
    }
    void Release()
    {
        std::lock_guard lock(m_lock);
        holdInQuestion = false;
        m_released.notify_all();
    }
    std::string lastMissing;

private:
    std::mutex m_lock;
    std::condition_variable m_asked, m_released;
};

// Writes a segment file of the recipe's frames ("00db" chunks) and a reference AVI whose video chunks are
// records pointing into it. segmentName is the path the records carry.
inline std::string WriteReferenceSource(const std::string& name, const fixture::Recipe& recipe,
                                        const std::string& segmentPath, const std::string& segmentName)
{
    const fixture::ReferenceFiles files = fixture::BuildReference(recipe, {{segmentName, recipe.frames}});
    std::ofstream(segmentPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(files.segments[0].data()), static_cast<std::streamsize>(files.segments[0].size()));
    return WriteFile(name, files.avi);
}

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The temporary files of staged conversions that are still in directory.
inline int LeftoverTemporaries(const std::string& directory)
{
    int count = 0;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) count += CStagedFiles::IsTemporaryName(entry->d_name) ? 1 : 0;
        ::closedir(dir);
    }
    return count;
}

// The streams of a file as our reader sees them.
struct ReadBack {
    AviFileInfo info;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> audio;
    bool ok = false;
};

inline ReadBack ReadTarget(const std::string& path)
{
    ReadBack r;
    CaptureGraph g(path);
    if (g.splitter == nullptr) return r;
    r.info = g.splitter->FileInfo();
    if (g.RunToEnd() != EC_COMPLETE) return r;
    for (auto& s : g.video->Samples()) r.frames.push_back(s.data);
    if (g.audio) r.audio = g.audio->AllBytes();
    r.ok = true;
    return r;
}
