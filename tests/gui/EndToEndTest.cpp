// The whole program on Qt's offscreen platform: start-up with a generated DV AVI on the command line,
// Process, the completion dialog with deletion ticked and confirmed. The user is a driver that acts on
// whatever window is up, one step per turn of the event loop.
#include "app/ConverterApp.h"
#include "app/ConverterDlgFactory.h"
#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/gui/QtTestSupport.h"
#include "resources/ResourceIds.h"
#include "tests/support/FakeVolumeServices.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTimer>

#include <unistd.h>

namespace {

[[maybe_unused]] testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new CQtTestEnvironment);

// Clicks from the event queue, not from inside the driver: a click may run a whole conversion and a modal
// dialog, during which the driver must keep getting its turns.
bool Click(CQtDialogView& view, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(view.Control(id));
    if (button == nullptr || !button->isEnabled()) return false;
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    return true;
}

TEST(EndToEnd, ConvertAndDeleteTheSourceThroughTheWindows)
{
    fixture::Recipe recipe;
    recipe.frames = 10;
    const std::string source = WriteFile("e2e-source.avi", fixture::Build(recipe));
    const std::string target = TempPath("e2e-target.avi");
    std::remove(target.c_str());

    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    answers.QueueButton(QMessageBox::Ok);  // "Do you want to delete the following files: ..."

    // One step per turn of the loop: Process on the main dialog, tick and OK on the completion dialog,
    // then Exit. Bounded, so a window that never comes cannot hang the test.
    enum class Step { Process, Complete, Exit, Done } step = Step::Process;
    int turns = 0;
    bool sourceLeft = true;  // the deleted source still shown, or held open, when Exit is pressed
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (++turns > 200000) {
            ADD_FAILURE() << "the windows never reached the expected state";
            for (CQtDialogView* v : windows.Views()) v->EndModal(IDCANCEL);
            driver.stop();
            return;
        }
        CQtDialogView* active = windows.Active();
        if (active == nullptr) return;
        const int id = active->Template().id;
        if (step == Step::Process && id == res::kMainDialog && Click(*active, IDOK)) {
            step = Step::Complete;
        } else if (step == Step::Complete && id == res::kCompletionPartsDialog) {  // it lists the target
            auto* box = qobject_cast<QCheckBox*>(active->Control(res::kDeleteCheck));
            ASSERT_NE(box, nullptr);
            box->setChecked(true);
            if (Click(*active, IDOK)) step = Step::Exit;
        } else if (step == Step::Exit && id == res::kMainDialog) {
            sourceLeft = !active->GetItemText(res::kSourceLine).empty() || !engine.Graph().Filters().empty();
            if (Click(*active, IDCANCEL)) {
                step = Step::Done;
                driver.stop();
            }
        }
    });
    driver.start();

    CConverterApp app(engine, windows, ConverterDlgFactory(windows));
    const std::string format = "-t4";  // MsdvAvi2
    const char* argv[] = {"zelmar", "-o", target.c_str(), format.c_str(), source.c_str()};
    app.InitInstance(5, argv);

    EXPECT_EQ(step, Step::Done);
    EXPECT_FALSE(sourceLeft);
    EXPECT_EQ(answers.unanswered, 0);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_NE(answers.boxes[0].details.find(source), std::string::npos) << answers.boxes[0].details;
    EXPECT_NE(::access(source.c_str(), F_OK), 0) << "the source was deleted";
    ReadBack back = ReadTarget(target);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.frames.size(), 10u);
    for (size_t k = 0; k < back.frames.size(); ++k) EXPECT_EQ(back.frames[k], fixture::DifFrame(recipe.tv, static_cast<int>(k)));
    EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
    EXPECT_EQ(back.info.streams[0].fccHandler, MakeFourcc("dvsd"));
}

}  // namespace
