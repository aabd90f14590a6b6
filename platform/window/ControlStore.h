// The state of a template's controls held in memory, by id: what a back end that draws no widgets
// (the test back end, the terminal) keeps for each control.
#pragma once

#include "platform/window/DialogTemplate.h"
#include "platform/window/RowList.h"

#include <map>
#include <string>
#include <vector>

struct ControlState {
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    bool checked = false;
    // A progress bar's range, step and position.
    int low = 0;
    int high = 100;
    int step = 10;
    int pos = 0;
    // A row list's rows, their pictures (blank: no size) and the room they have.
    std::vector<ListRow> rows;
    std::vector<RowPicture> pictures;
    RowPictureRoom room;
};

class CControlStore {
public:
    // Every control with an id, with the template's kind and text.
    explicit CControlStore(const DialogTemplate& dialog)
    {
        for (const ControlTemplate& c : dialog.controls)
            if (c.id != kNoControlId) {
                ControlState& state = m_controls[c.id];
                state.kind = c.kind;
                state.text = c.text;
            }
    }
    // nullptr for an id the template does not hold.
    ControlState* Find(int id)
    {
        auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : &it->second;
    }
    const ControlState* Find(int id) const { return const_cast<CControlStore*>(this)->Find(id); }

private:
    std::map<int, ControlState> m_controls;
};
