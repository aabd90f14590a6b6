// The open views of a back end and the owner links between them, kept alike by every back end: which
// view is in front, which view owns a new one, and what becomes of the views a destroyed one owned.
#pragma once

#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <vector>

// View is the back end's view class. Each view registers itself when built and unregisters when
// destroyed; its owner is held in one of its own members, which the registry clears when the owner goes,
// so a view never reaches a destroyed one through it.
template <class View> class CViewRegistry {
public:
    using OwnerLink = View* View::*;
    // Whether a view counts as the one in front (the back end's idea of shown and taking input).
    using ActiveTest = bool (*)(const View&);

    CViewRegistry(OwnerLink owner, ActiveTest isActive) : m_owner(owner), m_isActive(isActive) {}

    void Register(View* view) { m_views.push_back(view); }
    // The views it owned are left without an owner, as a toolkit leaves them on their own.
    void Unregister(View* view)
    {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
        for (View* other : m_views)
            if (other->*m_owner == view) other->*m_owner = nullptr;
    }

    // The newest view that passes the active test; nullptr when none.
    View* Active() const
    {
        for (auto it = m_views.rbegin(); it != m_views.rend(); ++it)
            if (m_isActive(**it)) return *it;
        return nullptr;
    }

    // The owner of a view about to be created: the one the caller named, which is a view of this back
    // end, else the active one (none when nothing is in front).
    View* OwnerFor(IDialogView* owner) const { return owner ? static_cast<View*>(owner) : Active(); }

    // Oldest first.
    const std::vector<View*>& Views() const { return m_views; }

private:
    OwnerLink m_owner;
    ActiveTest m_isActive;
    std::vector<View*> m_views;
};
