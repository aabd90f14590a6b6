// Writes PNGs of the program's windows as the real dialogs show them on the Qt back end: the main dialog
// empty, with one source and with several, the scenes of that source with their pictures, the progress
// windows, the completion dialog and the question
// before replacing a target (both from a real Process), the About box and messages. The language is the
// user's (LANGUAGE=ja for Japanese). On a desktop platform (xcb) it also draws the whole screen, title
// bars and all, with the main window and with the question ("desktop-...").
//   zelmar-screenshots OUTPUT_DIRECTORY
#include "engine/ConversionEngine.h"
#include "job/ConversionJob.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "platform/window/qt/QtDialogView.h"
#include "platform/window/qt/QtRowList.h"
#include "platform/window/qt/QtWindowSystem.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "ui/AboutDlg.h"
#include "ui/ConverterDlg.h"
#include "ui/Messages.h"
#include "ui/ProgressDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class CShooter {
public:
    CShooter(CQtWindowSystem& windows, std::string directory, std::string language)
        : m_windows(windows), m_directory(std::move(directory)), m_language(std::move(language))
    {
    }

    // The newest visible window, as it is drawn now.
    void Shoot(const std::string& name)
    {
        CQtDialogView* view = m_windows.Active();
        if (!view) {
            std::fprintf(stderr, "zelmar-screenshots: no window for %s\n", name.c_str());
            m_failed = true;
            return;
        }
        Save(*view->Window(), name);
    }

    // Takes any widget. Needed for a message box, which has no dialog view, and for the main
    // dialog while another window is in front of it.
    void Save(QWidget& window, const std::string& name)
    {
        // Lets pending layout and painting finish before the grab. This also runs functions queued
        // with Later, so a step has to take its pictures before it queues the next step.
        QCoreApplication::processEvents();
        // For example main-empty-en.png inside the output directory.
        const std::string path = m_directory + "/" + name + "-" + m_language + ".png";
        if (!window.grab().save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "zelmar-screenshots: cannot write %s\n", path.c_str());
            m_failed = true;
            return;
        }
        std::printf("%s\n", path.c_str());
    }

    // The whole screen with the window on it as the window manager framed it; only on a desktop platform.
    void ShootDesktop(QWidget& window, const std::string& name)
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
        // Framed once the window manager has reparented it; a screen without one is drawn as it is.
        const QDeadlineTimer deadline(3000);
        while (window.frameGeometry().top() >= window.geometry().top() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::processEvents();
        const std::string path = m_directory + "/" + name + "-" + m_language + ".png";
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "zelmar-screenshots: cannot write %s\n", path.c_str());
            m_failed = true;
            return;
        }
        std::printf("%s\n", path.c_str());
    }

    bool Failed() const { return m_failed; }

private:
    // Held by reference, so the window system must outlive the shooter.
    CQtWindowSystem& m_windows;
    std::string m_directory;
    std::string m_language;
    bool m_failed = false;
};

// Runs fn once the event loop running then gets to it.
void Later(std::function<void()> fn)
{
    // Queued, so it may be called just before a modal run, whose own loop then delivers fn.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Runs fn on the window built from the template once it is the active one; gives up after a while.
void WhenActive(CQtWindowSystem& windows, int templateId, std::function<void(CQtDialogView&)> fn)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [&windows, templateId, fn, timer, tries] {
        CQtDialogView* view = windows.Active();
        const bool found = view && view->Template().id == templateId;
        if (!found && ++*tries < 2000) return;
        timer->stop();
        timer->deleteLater();
        if (found)
            fn(*view);
        else
            std::fprintf(stderr, "zelmar-screenshots: window %d never came\n", templateId);
    });
    timer->start();
}

// Runs fn once the main dialog's source box holds the line about the frames, which a background read
// fills in; gives up after a while.
void WhenTapeLineRead(CQtDialogView& view, std::function<void()> fn)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [&view, fn, timer, tries] {
        const std::string box = view.GetItemText(res::kSourceBox);
        const std::string reading = LoadString(res::kStrTapeReading);
        const bool read =
            box.size() < reading.size() || box.compare(box.size() - reading.size(), reading.size(), reading) != 0;
        if (!read && ++*tries < 2000) return;
        timer->stop();
        timer->deleteLater();
        if (!read) std::fprintf(stderr, "zelmar-screenshots: the tape line never came\n");
        fn();
    });
    timer->start();
}

// Runs fn once every row of the scenes dialog's list shows its picture, which a background thread
// decodes; gives up after a while.
void WhenPicturesShown(CQtDialogView& view, std::function<void()> fn)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [&view, fn, timer, tries] {
        const auto* list = dynamic_cast<const CQtRowList*>(view.Control(res::kSceneList));
        bool shown = list && list->RowCount() > 0;
        for (size_t row = 0; shown && row < list->RowCount(); ++row) shown = list->HasPicture(row);
        if (!shown && ++*tries < 2000) return;
        timer->stop();
        timer->deleteLater();
        if (!shown) std::fprintf(stderr, "zelmar-screenshots: the scene pictures never came\n");
        fn();
    });
    timer->start();
}

// A click on a button of the view, handled before this returns (a Process runs to its end).
void Press(CQtDialogView& view, int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(view.Control(id))) button->click();
}

// Files dropped on the window as a file manager drops them.
void Drop(QWidget& window, const std::vector<std::string>& paths)
{
    // May live on the stack, because sendEvent delivers both events before it returns.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    const QPoint at(window.width() / 2, window.height() / 2);
    // A drop is preceded by an enter event, in which the window gets to accept or refuse the data.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// The frame with the picture of a frame of one colour: the DCT data of its video blocks is taken over, their
// headers (with the damage a deck marked) and the packs and audio stay.
std::vector<uint8_t> Coloured(std::vector<uint8_t> frame, const std::vector<uint8_t>& colour)
{
    constexpr size_t kDifBlock = 80;
    constexpr size_t kVideoHeader = 4;
    for (size_t at = 0; at + kDifBlock <= frame.size() && at + kDifBlock <= colour.size(); at += kDifBlock)
        if ((frame[at] >> 5) == 4)
            std::copy(colour.begin() + static_cast<std::ptrdiff_t>(at + kVideoHeader),
                      colour.begin() + static_cast<std::ptrdiff_t>(at + kDifBlock),
                      frame.begin() + static_cast<std::ptrdiff_t>(at + kVideoHeader));
    return frame;
}

// Two small DV AVIs in a folder with a long name, so the path lines show their ellipsis; the frames of the
// first tell of two recordings (a sky blue one and a green one, for the scenes' pictures), and a few of
// them are damaged, for the source box's tape line and the scene list's mark.
std::vector<std::string> MakeSources(const std::string& root)
{
    const std::string folder = root + "/Videos/Summer holiday in the mountains, tapes 1 to 3";
    std::filesystem::create_directories(folder);
    fixture::Recipe pal = fixture::PackStoryRecipe(fixture::PackStory::TwoRecordings, fixture::Tv::Pal);
    const auto story = pal.packs;
    pal.packs = [story](int k) {
        fixture::FramePacks packs = story(k);
        if (k >= 50 && k < 53) packs.concealedBlocks = 12;
        return packs;
    };
    std::vector<std::vector<uint8_t>> frames;
    const std::vector<uint8_t> sky = fixture::DvFrameOfColour(fixture::Tv::Pal, 150, 170, 100);
    const std::vector<uint8_t> meadow = fixture::DvFrameOfColour(fixture::Tv::Pal, 120, 90, 90);
    for (int k = 0; k < pal.frames; ++k)
        frames.push_back(Coloured(fixture::DvFrameWithAudio(pal, k), k < 36 ? sky : meadow));
    pal.layout = fixture::Layout::Avi1Idx1;
    pal.videoPayload = [frames](int k) { return frames[static_cast<size_t>(k)]; };
    fixture::Recipe ntsc;
    ntsc.tv = fixture::Tv::Ntsc;
    ntsc.frames = 60;
    ntsc.fourcc = "KDVC";
    const std::vector<std::string> paths = {folder + "/tape 1 - arrival.avi", folder + "/tape 2 - the lake.avi"};
    if (!fixture::Write(paths[0], pal) || !fixture::Write(paths[1], ntsc)) return {};
    return paths;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelmar-screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string output = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    char scratchPattern[] = "/tmp/zelmar-screenshots-XXXXXX";
    const char* scratch = ::mkdtemp(scratchPattern);
    if (!scratch) return 1;
    const std::vector<std::string> sources = MakeSources(scratch);
    if (sources.empty()) return 1;

    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    bool failed = false;
    {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int qtArgc = 1;
        QApplication toolkit(qtArgc, argv);
        // The offscreen platform says so whenever a window asks it for what it lacks (raising one).
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support"))) return;
            if (previous) previous(type, context, text);
        });
        QApplication::setWindowIcon(CQtWindowSystem::IconResource(res::kAppIcon));
        CQtWindowSystem windows;
        const bool japanese = CurrentLanguage() == Language::Japanese;
        if (japanese) windows.UseToolkitLanguage("ja");
        CShooter shooter(windows, output, japanese ? "ja" : "en");

        CConversionJob job(engine);
        CConverterDlg main(windows, job);
        main.SetPictureDecoders(DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE));
        auto mainView = [&] { return static_cast<CQtDialogView*>(main.View()); };
        auto window = [&] { return mainView()->Window(); };
        // Each step runs once the main dialog's modal loop has drawn what the one before did.
        Later([&] {
            shooter.Shoot("main-empty");
            Drop(*window(), {sources[0]});
            WhenTapeLineRead(*mainView(), [&] {
                shooter.Shoot("main-single");
                shooter.ShootDesktop(*window(), "desktop-main");
                // Scenes...: the list of recordings once their pictures are in.
                WhenActive(windows, res::kScenesDialog, [&](CQtDialogView& scenes) {
                    WhenPicturesShown(scenes, [&] {
                        shooter.Shoot("scenes");
                        Press(scenes, IDCANCEL);
                    });
                });
                Press(*mainView(), res::kScenesButton);
                // One file per scene: the target box names the files, then back to one target.
                Press(*mainView(), res::kSplitScenesCheck);
                shooter.Shoot("main-scenes");
                Press(*mainView(), res::kSplitScenesCheck);
                // Process: the completion dialog says what was written.
                WhenActive(windows, res::kCompletionPartsDialog, [&](CQtDialogView& completion) {
                    shooter.Shoot("completion");
                    completion.EndModal(IDCANCEL);
                });
                Press(*mainView(), IDOK);
                // Process again: the question before replacing names the target the first one wrote.
                windows.SetModalHook([&](QDialog& box) {
                    Later([&] {
                        shooter.Save(box, "replace");
                        shooter.ShootDesktop(box, "desktop-replace");
                        box.reject();
                    });
                });
                Press(*mainView(), IDOK);
                windows.SetModalHook({});
                Drop(*window(), sources);
                Later([&] {
                    shooter.Shoot("main-multiple");
                    for (int templateId : {res::kProgressDialog, res::kProgressMultipleDialog}) {
                        CProgressDlg progress(windows);
                        progress.CreateModeless(&main, templateId);
                        ProgressSnapshot shown;
                        shown.percent = 42;
                        shown.timed = true;
                        shown.elapsed = 21000;
                        shown.remaining = 29000;
                        shown.total = 50000;
                        if (templateId == res::kProgressMultipleDialog) {
                            shown.source = 1;
                            shown.sourceCount = 2;
                            shown.sourcePath = sources[0];
                        }
                        progress.Show(shown);
                        shooter.Shoot(templateId == res::kProgressDialog ? "progress" : "progress-multiple");
                        if (templateId == res::kProgressDialog) shooter.Save(*window(), "main-disabled");
                    }
                    CAboutDlg about(windows);
                    Later([&] {
                        shooter.Shoot("about");
                        windows.Active()->EndModal(IDOK);
                    });
                    about.DoModal();
                    std::string shot = "message";
                    windows.SetModalHook([&](QDialog& box) {
                        Later([&] {
                            shooter.Save(box, shot);
                            box.accept();
                        });
                    });
                    ShowMessage(windows, res::kStrSourceNotConvertible);
                    // A run that kept nothing says so under its message.
                    shot = "cancelled";
                    windows.MessageBox(nullptr, res::kStrCancelled,
                                       std::string(LoadString(res::kStrCancelled)) + "\r\n" +
                                           LoadString(res::kStrNothingWritten),
                                       MessageButtons::Ok);
                    shot = "fallback";
                    windows.MessageBox(
                        nullptr, res::kStrTargetFallback,
                        FormatStrings(res::kStrTargetFallback, {"/media/card/", "Read-only file system", "/tmp/"}),
                        MessageButtons::Ok);
                    windows.SetModalHook({});
                    main.EndDialog(IDCANCEL);
                });
            });
        });
        main.DoModal();
        failed = shooter.Failed();
    }
    std::filesystem::remove_all(scratch, ec);
    return failed ? 1 : 0;
}
