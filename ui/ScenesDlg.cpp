// The scene rows from the tape log, the choice they hold, and their pictures.
#include "ui/ScenesDlg.h"

#include "engine/TapeText.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "ui/templates/DialogTemplates.h"

#include <algorithm>
#include <utility>

namespace {

// Frames with concealed or erroneous video blocks or audio errors, by scene: one walk over the frames.
std::vector<int64_t> DamagedFrames(const CDvTapeLog& log)
{
    const std::vector<DvScene>& scenes = log.Scenes();
    std::vector<int64_t> damaged(scenes.size(), 0);
    // The scene cursor only moves forward, so frames and scenes must both ascend by frame index.
    // With scenes starting at frames 0 and 100, frame 99 counts for scene 0 and frame 100 moves
    // the cursor to scene 1.
    size_t s = 0;
    for (const DvFrameRecord& frame : log.Frames()) {
        while (s + 1 < scenes.size() && frame.index >= scenes[s + 1].firstFrame) ++s;
        const DvFrameMetadata& m = frame.metadata;
        if (m.concealedBlocks > 0 || m.errorBlocks > 0 || m.audioErrorSamples > 0) ++damaged[s];
    }
    return damaged;
}

// The first frame that names a system decides for the whole tape, so leading frames without one do
// no harm.
DvSystem SystemOf(const CDvTapeLog& log)
{
    for (const DvFrameRecord& frame : log.Frames())
        if (frame.metadata.system != DvSystem::None) return frame.metadata.system;
    return DvSystem::None;
}

std::vector<ListRow> SceneRows(const CDvTapeLog& log, int64_t frameDuration)
{
    const std::vector<DvScene>& scenes = log.Scenes();
    const std::vector<int64_t> damaged = DamagedFrames(log);
    const DvSystem system = SystemOf(log);
    const std::string none = LoadString(res::kStrInfoNotRecorded);
    std::vector<ListRow> rows;
    rows.reserve(scenes.size());
    for (size_t i = 0; i < scenes.size(); ++i) {
        const DvScene& scene = scenes[i];
        ListRow row;
        // The number shown is the index from 0 that the choice stores; the last cell stays empty
        // for a scene without damaged frames.
        row.cells = {std::to_string(i), scene.recorded ? RecordingTimeText(*scene.recorded) : none,
                     DurationText(scene.frameCount * frameDuration),
                     scene.timecode ? TimecodeText(*scene.timecode, system) : none,
                     damaged[i] > 0 ? FormatStrings(res::kStrSceneDamaged, {std::to_string(damaged[i])}) : ""};
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

CScenesDlg::CScenesDlg(IWindowSystem& windows, std::shared_ptr<const TapeSource> source,
                       DvPictureDecoderFactory decoders)
    : CDialog(windows, DialogTemplateFor(res::kScenesDialog)), m_source(std::move(source)),
      m_decoders(std::move(decoders)), m_thumbnails(windows.UiThreadCalls())
{
}

// The picture callback holds this dialog, so the thread is joined before the members go; calls
// still queued then see the stop flag and drop their picture.
CScenesDlg::~CScenesDlg() { m_thumbnails.Stop(); }

bool CScenesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A tape set before the window existed is shown now; otherwise the buttons stay disabled until
    // SetTape delivers one.
    if (m_tape) {
        ShowScenes();
    } else {
        SetDlgItemText(res::kSceneStatus, LoadString(res::kStrTapeReading));
        EnableDlgItem(IDOK, false);
        EnableDlgItem(res::kScenesAllButton, false);
        EnableDlgItem(res::kScenesNoneButton, false);
    }
    return true;
}

void CScenesDlg::SetTape(std::shared_ptr<const SourceTape> tape)
{
    m_tape = std::move(tape);
    if (HasWindow() && m_tape) ShowScenes();
}

void CScenesDlg::ShowScenes()
{
    const CDvTapeLog& log = *m_tape->log;
    std::vector<ListRow> rows = SceneRows(log, m_source ? m_source->info.frameDuration : 0);
    m_sceneCount = rows.size();
    // An empty choice checks every row; a choice of 0 and 2 among four scenes checks just those
    // two.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].checked =
            m_choice.empty() || std::find(m_choice.begin(), m_choice.end(), static_cast<int>(i)) != m_choice.end();
    SetListRows(res::kSceneList, rows, kPictureRoom);
    EnableDlgItem(res::kScenesAllButton, m_sceneCount > 0);
    EnableDlgItem(res::kScenesNoneButton, m_sceneCount > 0);
    ShowStatus();

    if (!m_source || m_sceneCount == 0) return;
    CSceneThumbnails::Frames frames{m_source->path, m_source->frameBytes, {}};
    for (const DvScene& scene : log.Scenes()) {
        const auto at = static_cast<size_t>(scene.firstFrame);
        // A first frame beyond the table still gets an entry, because pictures come back by
        // position in this vector; leaving one out would shift the later pictures up a row.
        frames.rows.push_back(at < m_source->frames.size() ? m_source->frames[at] : AviChunkRef{0, 0});
    }
    // Start ends any earlier run first, so pictures for a previous set of rows cannot land in this
    // list.
    m_thumbnails.Start(std::move(frames), m_decoders, [this](size_t row, const RowPicture& picture) {
        SetListPicture(res::kSceneList, row, picture);
    });
}

size_t CScenesDlg::CheckedCount() const
{
    size_t n = 0;
    for (size_t i = 0; i < m_sceneCount; ++i) n += IsListChecked(res::kSceneList, i);
    return n;
}

void CScenesDlg::ShowStatus()
{
    if (!m_tape) return;
    const size_t checked = CheckedCount();
    std::string status;
    if (m_sceneCount == 0)
        status = LoadString(res::kStrScenesNone);
    else
        status = FormatStrings(res::kStrScenesChosen, {std::to_string(checked), std::to_string(m_sceneCount)});
    // A read that was stopped gets no unreadable notice; other incomplete reads show it above the
    // count.
    if (!m_tape->Complete() && m_tape->status != DvTapeReadResult::Status::Stopped)
        status = std::string(LoadString(res::kStrScenesUnreadable)) + "\r\n" + status;
    SetDlgItemText(res::kSceneStatus, status);
    // OK needs a checked scene, since an empty choice would mean every scene.
    EnableDlgItem(IDOK, checked > 0);
}

void CScenesDlg::CheckAll(bool checked)
{
    for (size_t i = 0; i < m_sceneCount; ++i) SetListCheck(res::kSceneList, i, checked);
    ShowStatus();
}

void CScenesDlg::OnCommand(int id)
{
    if (id == res::kSceneList)
        ShowStatus();
    else if (id == res::kScenesAllButton)
        CheckAll(true);
    else if (id == res::kScenesNoneButton)
        CheckAll(false);
}

void CScenesDlg::OnOK()
{
    // Without the list (still reading) or without a scene checked there is no choice to keep.
    if (!m_tape || m_sceneCount == 0 || CheckedCount() == 0) return;
    m_thumbnails.Stop();
    std::vector<int> chosen;
    for (size_t i = 0; i < m_sceneCount; ++i)
        if (IsListChecked(res::kSceneList, i)) chosen.push_back(static_cast<int>(i));
    // All scenes checked is stored as the empty choice, the same form as the initial state, so
    // Choose sees no change when the user merely confirms it. With five scenes, checking all five
    // gives an empty list, while checking the first and third gives 0 and 2.
    if (chosen.size() == m_sceneCount) chosen.clear();
    m_choice = std::move(chosen);
    EndDialog(IDOK);
}

void CScenesDlg::OnCancel()
{
    // Waits for the frame being decoded at most; m_choice keeps its earlier value.
    m_thumbnails.Stop();
    EndDialog(IDCANCEL);
}
