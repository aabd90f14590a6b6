// What the Qt back end's tests share: one QApplication on the offscreen platform for the whole run,
// events recorded as the dialog logic would receive them, and answers for modal boxes.
#pragma once

#include "platform/window/WindowSystem.h"
#include "platform/window/qt/QtDialogView.h"
#include "platform/window/qt/QtWindowSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The size of the second screen a test environment may ask for, right of the first.
inline constexpr int kSecondScreenWidth = 640;
inline constexpr int kSecondScreenHeight = 480;

// An offscreen platform whose (primary) screen is width x height pixels, and with secondScreen a small
// one to the right of it, set up before the QApplication; offscreen's own default screen is 800 x 600.
// The configuration goes to a file in directory.
inline void UseOffscreenScreen(int width, int height, const std::string& directory, bool secondScreen = false)
{
    const std::string path = directory + "/offscreen-screen.json";
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        const char* screen = "{\"name\": \"%s\", \"x\": %d, \"y\": 0, \"width\": %d, \"height\": %d, "
                             "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
        std::fprintf(file, "{\"screens\": [");
        std::fprintf(file, screen, "screen", 0, width, height);
        if (secondScreen) {
            std::fprintf(file, ", ");
            std::fprintf(file, screen, "second", width, kSecondScreenWidth, kSecondScreenHeight);
        }
        std::fprintf(file, "]}\n");
        std::fclose(file);
    }
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
}

// No display is needed: every window goes to the offscreen platform, on a screen of a common desktop
// size unless ZELMAR_TEST_SCREEN ("WIDTHxHEIGHT") asks for another; secondScreen adds a small one.
class CQtTestEnvironment final : public testing::Environment {
public:
    explicit CQtTestEnvironment(bool secondScreen = false) : m_secondScreen(secondScreen) {}
    void SetUp() override
    {
        int width = 1920;
        int height = 1080;
        if (const char* screen = std::getenv("ZELMAR_TEST_SCREEN")) std::sscanf(screen, "%dx%d", &width, &height);
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/zelmar-gui-XXXXXX";
        if (const char* tmp = ::mkdtemp(pattern.data())) {
            m_directory = tmp;
            UseOffscreenScreen(width, height, m_directory, m_secondScreen);
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        ::setenv("LANGUAGE", "en", 1);
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        // The offscreen platform says so whenever a window asks it for what it lacks (raising one).
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
            if (previous) previous(type, context, message);
        });
    }
    void TearDown() override
    {
        m_app.reset();
        if (!m_directory.empty()) {
            std::remove((m_directory + "/offscreen-screen.json").c_str());
            ::rmdir(m_directory.c_str());
        }
    }

private:
    bool m_secondScreen;
    std::unique_ptr<QApplication> m_app;
    std::string m_directory;
};

class CRecordingEvents final : public IDialogEvents {
public:
    void Command(int id) override
    {
        commands.push_back(id);
        if (onCommand) onCommand(id);
    }
    void FilesDropped(const std::vector<std::string>& paths) override { drops.push_back(paths); }
    void MenuCommand(int commandId) override { menus.push_back(commandId); }

    std::vector<int> commands;
    std::vector<std::vector<std::string>> drops;
    std::vector<int> menus;
    std::function<void(int)> onCommand;
};

// Answers each modal box or file dialog in turn, once its own loop runs; a dialog with no answer left
// is rejected (and counted), so a test never hangs on one.
class CModalAnswers {
public:
    using Answer = std::function<void(QDialog&)>;
    explicit CModalAnswers(CQtWindowSystem& windows) : m_windows(windows)
    {
        windows.SetModalHook([this](QDialog& dialog) {
            shown.push_back(&dialog);
            Answer answer;
            if (!m_answers.empty()) {
                answer = std::move(m_answers.front());
                m_answers.pop_front();
            } else {
                ++unanswered;
                answer = [](QDialog& d) { d.reject(); };
            }
            QMetaObject::invokeMethod(&dialog, [&dialog, answer] { answer(dialog); }, Qt::QueuedConnection);
        });
    }
    ~CModalAnswers() { m_windows.SetModalHook({}); }
    CModalAnswers(const CModalAnswers&) = delete;
    CModalAnswers& operator=(const CModalAnswers&) = delete;

    void Queue(Answer answer) { m_answers.push_back(std::move(answer)); }
    // Clicks a message box's standard button, recording what the box showed.
    void QueueButton(QMessageBox::StandardButton button)
    {
        Queue([this, button](QDialog& dialog) {
            auto* box = dynamic_cast<QMessageBox*>(&dialog);
            ASSERT_NE(box, nullptr);
            boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                             box->informativeText().toStdString(), box->icon(), box->standardButtons()});
            box->button(button)->click();
        });
    }

    struct Box {
        std::string caption;
        std::string text;
        std::string details;  // the lines shown under the text
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Box> boxes;
    std::vector<QDialog*> shown;  // valid only while each runs
    int unanswered = 0;

private:
    CQtWindowSystem& m_windows;
    std::deque<Answer> m_answers;
};
