// Deleting converted sources: which referenced files join the list, and the deletion itself after one
// confirmation.
#pragma once

#include "platform/window/Dialog.h"

#include <string>
#include <vector>

// A referenced file is listed unless its extension (the text after the last "." of the whole name) is
// "avi" in any case; a name without an extension is listed.
bool IsDeletableReference(const std::string& name);
// Appends the listed names of referenced to files, in their order.
void AppendDeletableReferences(std::vector<std::string>& files, const std::vector<std::string>& referenced);

// Shows question 139 with every path; on OK deletes them in order, naming each one that will not go in
// message 143 and going on with the next. An empty list asks nothing. Boxes are owned by owner's window.
void DeleteFiles(CDialog& owner, const std::vector<std::string>& files);
