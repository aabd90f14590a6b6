// The application object: start-up from the command line to the main dialog's modal run, and
// shut-down in its order. The main dialog comes from a factory, so start-up runs on any back end.
#pragma once

#include "app/ConverterCommandLineInfo.h"
#include "engine/ConversionEngine.h"
#include "platform/window/WindowSystem.h"
#include "job/ConversionJob.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What start-up needs of the main dialog: it is built on the job and run modally.
class IMainDialog {
public:
    virtual ~IMainDialog() = default;
    // Result not used.
    virtual int DoModal() = 0;
};

// Builds the main dialog on the job, with no parent window. The job outlives the dialog.
using MainDialogFactory = std::function<std::unique_ptr<IMainDialog>(CConversionJob&)>;

class CConverterApp {
public:
    // The engine and the window system outlive the application object.
    CConverterApp(CConversionEngine& engine, IWindowSystem& windows, MainDialogFactory makeMainDialog);

    // Runs the whole program: parses argv, refuses a bad command line with one message, fills the job,
    // runs the main dialog, shuts down. Always false: there is no message loop after it.
    bool InitInstance(int argc, const char* const* argv);

    // The main dialog while it exists.
    IMainDialog* MainWindow() const { return m_pMainWnd; }

private:
    // Sources, target file, target root and format from the options; false after showing a refusal.
    bool FillJob(const CConverterCommandLineInfo& info, CConversionJob& job);

    CConversionEngine& m_engine;
    IWindowSystem& m_windows;
    MainDialogFactory m_makeMainDialog;
    IMainDialog* m_pMainWnd = nullptr;
};

// What zelmar is asked before any window: "--help" or "--version" among the arguments before "--" (the
// first of them counts); answered without a toolkit, so also where there is no display.
enum class InfoRequest { None, Help, Version };
InfoRequest RequestedInfo(int argc, const char* const* argv);
// The texts they print: the command line, in the user's language; "zelmar VERSION".
std::string UsageText();
std::string VersionText();
// Why the window cannot open, as far as can be told before the toolkit starts: no display is named
// (DISPLAY, WAYLAND_DISPLAY) and no other platform is asked for (QT_QPA_PLATFORM, "-platform"). "" when
// it may open.
std::string NoDisplayReason(int argc, const char* const* argv);
// The display the toolkit was to open, for the message when it cannot: DISPLAY, WAYLAND_DISPLAY or the
// platform asked for.
std::string DisplayName(int argc, const char* const* argv);

// The "-t" value as a decimal number: digits and nothing else ("3", "03"); nothing for any other text
// (empty, blanks, a sign, a letter after the digits). Saturates far outside any format number.
std::optional<int64_t> ReadDecimal(const std::string& text);
