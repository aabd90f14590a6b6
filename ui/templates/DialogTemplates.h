// The dialog templates of the program in English and Japanese: same ids, controls and geometry,
// translated texts.
#pragma once

#include "platform/window/DialogTemplate.h"
#include "resources/StringTable.h"

#include <vector>

// The template with that id in the language; nullptr for an unknown id.
const DialogTemplate* FindDialogTemplate(int id, Language language);
// The template in the user's language; the id must be one of DialogTemplateIds.
const DialogTemplate& DialogTemplateFor(int id);

// Every template id, ascending.
std::vector<int> DialogTemplateIds();
