// The main dialog's choice of scenes for its one source: which scenes the user checked in the scenes
// dialog, kept until the sources change. It holds the source and, once the background read has it, the
// source's tape, so the scenes dialog lists them without reading the frames again.
#pragma once

#include "engine/SourceTape.h"
#include "platform/media/DvPictureDecoder.h"
#include "platform/window/Dialog.h"

#include <memory>
#include <vector>

class CScenesDlg;

class CSceneChoice {
public:
    // The window system outlives the choice.
    explicit CSceneChoice(IWindowSystem& windows) : m_windows(windows) {}
    CSceneChoice(const CSceneChoice&) = delete;
    CSceneChoice& operator=(const CSceneChoice&) = delete;

    // Where the scenes dialog's pictures come from; empty: none (the rows stay without pictures).
    void SetPictureDecoders(DvPictureDecoderFactory decoders) { m_decoders = std::move(decoders); }
    // No source: nothing to choose from, every scene chosen.
    void Reset();
    // A new source, every scene chosen; its tape follows with SetTape.
    void SetSource(std::shared_ptr<const TapeSource> source);
    // The source's tape, read in the background; handed to the scenes dialog at once when it is open.
    void SetTape(std::shared_ptr<const SourceTape> tape);
    bool HasSource() const { return m_source != nullptr; }
    // The source's tape once the background read has it; null before.
    const std::shared_ptr<const SourceTape>& Tape() const { return m_tape; }

    // Runs the scenes dialog over owner; true when OK kept a choice that differs from the one before.
    bool Choose(CDialog& owner);
    // The chosen scenes by index from 0 (as zelmar-convert --info lists them), ascending; empty: every scene.
    const std::vector<int>& Chosen() const { return m_chosen; }

private:
    IWindowSystem& m_windows;
    DvPictureDecoderFactory m_decoders;
    std::shared_ptr<const TapeSource> m_source;
    std::shared_ptr<const SourceTape> m_tape;
    std::vector<int> m_chosen;
    CScenesDlg* m_open = nullptr;  // the scenes dialog while it runs
};
