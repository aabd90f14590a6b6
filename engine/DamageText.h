// The words of the readers' damage notes (platform/media/DamageNote.h): each note as a text of the string
// table, and a source's notes as its one damage line, for the window, zelmar-convert and a failure's cause.
#pragma once

#include "platform/media/DamageNote.h"
#include "resources/LocalText.h"

#include <vector>

// One finding; a note of a kind it does not know, or short of its values, reads as far as it goes.
LocalText DamageText(const DamageNote& note);
// The findings in order, "; " between them; empty when there are none.
LocalText DamageLine(const std::vector<DamageNote>& notes);
