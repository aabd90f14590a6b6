// Deletion of sources: a file is removed with unlink, so a directory or a file in a write-protected
// directory fails and is reported like any other file that will not go.
#include "ui/DeleteFiles.h"

#include "ui/TargetNaming.h"
#include "ui/resources/ResourceIds.h"
#include "ui/resources/StringTable.h"

#include <cctype>
#include <unistd.h>

bool IsDeletableReference(const std::string& name)
{
    std::optional<std::string> ext = ExtensionPart(name);
    if (!ext) return true;
    for (char& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *ext != "avi";
}

void AppendDeletableReferences(std::vector<std::string>& files, const std::vector<std::string>& referenced)
{
    for (const std::string& name : referenced)
        if (IsDeletableReference(name)) files.push_back(name);
}

void DeleteFiles(CDialog& owner, const std::vector<std::string>& files)
{
    if (files.empty()) return;
    std::string list;
    for (const std::string& path : files) list += path + "\r\n";
    if (owner.MessageBox(res::kStrDeleteQuestion, FormatString(res::kStrDeleteQuestion, list),
                         MessageButtons::OkCancel) != IDOK)
        return;
    for (const std::string& path : files)
        if (::unlink(path.c_str()) != 0)
            owner.MessageBox(res::kStrNotDeleted, FormatString(res::kStrNotDeleted, path), MessageButtons::Ok);
}
