// Writes PNGs of the program's windows as the real dialogs show them on the Qt back end: the main dialog
// empty, with one source and with several, the progress windows, the completion dialog, the About box
// and a message. The language is the user's (LANGUAGE=ja for Japanese).
//   zelmar-screenshots OUTPUT_DIRECTORY
#include "engine/ConversionEngine.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "platform/window/qt/QtDialogView.h"
#include "platform/window/qt/QtWindowSystem.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "ui/AboutDlg.h"
#include "ui/CompletionDlg.h"
#include "job/ConversionJob.h"
#include "ui/ConverterDlg.h"
#include "ui/Messages.h"
#include "ui/ProgressDlg.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

    void Save(QWidget& window, const std::string& name)
    {
        QCoreApplication::processEvents();
        const std::string path = m_directory + "/" + name + "-" + m_language + ".png";
        if (!window.grab().save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "zelmar-screenshots: cannot write %s\n", path.c_str());
            m_failed = true;
            return;
        }
        std::printf("%s\n", path.c_str());
    }

    bool Failed() const { return m_failed; }

private:
    CQtWindowSystem& m_windows;
    std::string m_directory;
    std::string m_language;
    bool m_failed = false;
};

// Runs fn once the event loop running then gets to it.
void Later(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Files dropped on the window as a file manager drops them.
void Drop(QWidget& window, const std::vector<std::string>& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    const QPoint at(window.width() / 2, window.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// Two small DV AVIs in a folder with a long name, so the path lines show their ellipsis.
std::vector<std::string> MakeSources(const std::string& root)
{
    const std::string folder = root + "/Videos/Summer holiday in the mountains, tapes 1 to 3";
    std::filesystem::create_directories(folder);
    fixture::Recipe pal;
    pal.frames = 50;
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
        auto window = [&] { return static_cast<CQtDialogView*>(main.View())->Window(); };
        // Each step runs once the main dialog's modal loop has drawn what the one before did.
        Later([&] {
            shooter.Shoot("main-empty");
            Drop(*window(), {sources[0]});
            Later([&] {
                shooter.Shoot("main-single");
                Drop(*window(), sources);
                Later([&] {
                    shooter.Shoot("main-multiple");
                    for (int templateId : {res::kProgressDialog, res::kProgressMultipleDialog}) {
                        CProgressDlg progress(windows);
                        progress.CreateModeless(&main, templateId);
                        progress.SetPercent(42);
                        progress.SetItemText(res::kElapsedText, "00:00:21");
                        progress.SetItemText(res::kRemainingText, "00:00:29");
                        progress.SetItemText(res::kTotalText, "00:00:50");
                        if (templateId == res::kProgressMultipleDialog) {
                            progress.SetItemText(res::kCountText, FormatNumbers(res::kStrConvertingCount, {1, 2}));
                            progress.SetItemText(res::kSourcePathText, sources[0]);
                        }
                        shooter.Shoot(templateId == res::kProgressDialog ? "progress" : "progress-multiple");
                        if (templateId == res::kProgressDialog) shooter.Save(*window(), "main-disabled");
                    }
                    CCompletionDlg completion(windows);
                    completion.m_nResultTextId = res::kStrConvertedOne;
                    completion.m_nCheckTextId = res::kStrDeleteSourceCheck;
                    Later([&] {
                        shooter.Shoot("completion");
                        windows.Active()->EndModal(IDCANCEL);
                    });
                    completion.DoModal();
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
                    // The question before replacing names every file it is about; a run that kept nothing
                    // says so under its message.
                    shot = "replace";
                    windows.MessageBox(nullptr, res::kStrReplaceQuestion,
                                       std::string(LoadString(res::kStrReplaceQuestion)) +
                                           "\r\n/video/clip-KDV(Ref).avi\r\n/video/clip-KDV(Ref).000",
                                       MessageButtons::OkCancel);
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
