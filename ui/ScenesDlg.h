// The scenes dialog: the recordings of one source, a row each with the picture of its first frame, its
// recording date and time, duration, timecode and a mark where its frames are damaged, and a check box
// that chooses it. OK keeps the choice, Cancel and the close box leave it as it was.
//
// The list comes from the source's tape log, which the main dialog reads in the background: until it is
// there the dialog says the frames are being read, and the rows appear as soon as SetTape hands it over
// (also while the dialog runs). The pictures fill in from a thread of their own (CSceneThumbnails),
// stopped when the dialog closes.
#pragma once

#include "engine/SourceTape.h"
#include "platform/media/DvPictureDecoder.h"
#include "platform/window/Dialog.h"
#include "ui/SceneThumbnails.h"

#include <memory>
#include <vector>

class CScenesDlg final : public CDialog {
public:
    // The window system outlives the dialog. source: the probed source whose scenes are listed (its frame
    // table gives the frames of the pictures); decoders may be empty: the rows stay without pictures.
    CScenesDlg(IWindowSystem& windows, std::shared_ptr<const TapeSource> source, DvPictureDecoderFactory decoders);
    ~CScenesDlg() override;

    // The scenes chosen when the dialog opens, by index from 0; empty: every scene.
    void SetChoice(std::vector<int> chosen) { m_choice = std::move(chosen); }
    // After OK: the checked scenes, by index from 0, ascending; empty when every scene is checked.
    const std::vector<int>& Choice() const { return m_choice; }
    // The source's tape once it is read (null: not yet); shown at once when the dialog is open.
    void SetTape(std::shared_ptr<const SourceTape> tape);

    // The room of each row's picture, in pixels: 4:3 fills it.
    static constexpr RowPictureRoom kPictureRoom{96, 72};

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;

private:
    // The rows of the tape's scenes, checked as the choice says, and their pictures started.
    void ShowScenes();
    void CheckAll(bool checked);
    // How many are chosen, and OK only when there is a choice to keep.
    void ShowStatus();
    size_t CheckedCount() const;

    std::shared_ptr<const TapeSource> m_source;
    DvPictureDecoderFactory m_decoders;
    std::shared_ptr<const SourceTape> m_tape;
    std::vector<int> m_choice;
    size_t m_sceneCount = 0;
    CSceneThumbnails m_thumbnails;
};
