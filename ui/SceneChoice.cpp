// The choice of scenes and the scenes dialog that makes it.
#include "ui/SceneChoice.h"

#include "ui/ScenesDlg.h"

#include <utility>

// Scene indexes have meaning only for the tape they were picked from, so the choice goes together
// with the source and tape.
void CSceneChoice::Reset()
{
    m_source.reset();
    m_tape.reset();
    m_chosen.clear();
}

void CSceneChoice::SetSource(std::shared_ptr<const TapeSource> source)
{
    Reset();
    m_source = std::move(source);
}

void CSceneChoice::SetTape(std::shared_ptr<const SourceTape> tape)
{
    m_tape = std::move(tape);
    if (m_open) m_open->SetTape(m_tape);
}

bool CSceneChoice::Choose(CDialog& owner)
{
    if (!m_source || m_open) return false;
    CScenesDlg dialog(m_windows, m_source, m_decoders);
    dialog.SetChoice(m_chosen);
    dialog.SetTape(m_tape);
    // A tape that arrives while DoModal runs reaches the dialog through this pointer, which is
    // cleared before the local dialog is destroyed.
    m_open = &dialog;
    const int result = dialog.DoModal(&owner);
    m_open = nullptr;
    if (result != IDOK || dialog.Choice() == m_chosen) return false;
    m_chosen = dialog.Choice();
    return true;
}
