// zelmar-bench-scenes: how soon the scenes dialog lists the scenes of a source, through the real main
// dialog and scenes dialog on the in-memory window back end: the source is dropped on the main dialog
// (which probes it and starts reading its tape log in the background), "Scenes..." is clicked at once,
// and the time runs until the list holds its rows; then until every row has its picture from the DV
// module. Each round starts afresh. Prints each round and the medians beside the goal of 1 s.
// Exit status: 0 measured, 1 the source could not be listed, 2 bad arguments.
#include "engine/ConversionEngine.h"
#include "job/ConversionJob.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "resources/ResourceIds.h"
#include "ui/ConverterDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kGoalMs = 1000;
// A round that takes longer than this has failed.
constexpr auto kGiveUp = std::chrono::seconds(60);

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Round {
    bool ok = false;
    double probe = 0;     // the drop: the probe, until the background read is under way
    double listed = 0;    // from then until the list holds its rows
    double pictured = 0;  // from then until every row has its picture
    size_t rows = 0;
    size_t pictures = 0;
};

Round Measure(const std::string& source)
{
    Round round;
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    EnableDvSources(engine.Graph());
    CConversionJob job(engine);
    CFakeWindowSystem windows;
    CConverterDlg dialog(windows, job);
    dialog.SetPictureDecoders(DvPictureModuleFactory(DvAudioModulePath()));
    if (!dialog.Create()) return round;
    auto& main = static_cast<CFakeDialogView&>(*dialog.View());

    Clock::time_point asked;
    windows.QueueAction([&] {
        CFakeDialogView* scenes = windows.Find(res::kScenesDialog);
        if (!scenes) return;
        const Clock::time_point giveUp = asked + kGiveUp;
        while (scenes->ListRowCount(res::kSceneList) == 0 && Clock::now() < giveUp)
            windows.UiThreadCalls().WaitAndServe(std::chrono::milliseconds(1));
        const Clock::time_point listed = Clock::now();
        round.rows = scenes->ListRowCount(res::kSceneList);
        round.listed = Ms(listed - asked).count();
        auto pictures = [&] {
            size_t n = 0;
            for (size_t row = 0; row < round.rows; ++row) n += scenes->ListPicture(res::kSceneList, row).width > 0;
            return n;
        };
        while (round.rows > 0 && pictures() < round.rows && Clock::now() < giveUp)
            windows.UiThreadCalls().WaitAndServe(std::chrono::milliseconds(5));
        round.pictures = pictures();
        round.pictured = Ms(Clock::now() - listed).count();
        round.ok = round.rows > 0;
    });
    windows.QueueEscape();
    const Clock::time_point start = Clock::now();
    if (!windows.DropFiles(main, {source})) return round;
    asked = Clock::now();
    round.probe = Ms(asked - start).count();
    if (!main.IsItemEnabled(res::kScenesButton) || !windows.Click(main, res::kScenesButton)) round.ok = false;
    dialog.DestroyWindow();
    return round;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: zelmar-bench-scenes SOURCE [ROUNDS]\n", stderr);
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
    if (rounds < 1) {
        std::fputs("zelmar-bench-scenes: ROUNDS must be a positive number\n", stderr);
        return 2;
    }
    std::vector<double> probe, listed, pictured;
    for (int r = 0; r < rounds; ++r) {
        const Round round = Measure(argv[1]);
        if (!round.ok) {
            std::fprintf(stderr, "zelmar-bench-scenes: %s: no scenes were listed\n", argv[1]);
            return 1;
        }
        std::printf(
            "round %d: probe %.1f ms; tape asked for -> %zu scenes listed %.1f ms; -> %zu of %zu pictures %.1f ms\n",
            r + 1, round.probe, round.rows, round.listed, round.pictures, round.rows, round.pictured);
        probe.push_back(round.probe);
        listed.push_back(round.listed);
        pictured.push_back(round.pictured);
    }
    const double median = Median(listed);
    std::printf(
        "median: probe %.1f ms, scenes listed %.1f ms after the tape log was asked for (goal: at most %.0f ms: %s), "
        "every picture %.1f ms after that\n",
        Median(probe), median, kGoalMs, median <= kGoalMs ? "met" : "missed", Median(pictured));
    return 0;
}
