#pragma once
// The session's base folder, which receives the support files and offer pages. It lies in a
// folder every user can write, so it is reached without following a link, made private (0700)
// when missing, and used only when it is a folder of the UI's own user; its earlier contents
// are deleted without a link being followed.

#include <set>
#include <string>
#include <utility>

#include "Core/ExceptionPL.h"
#include "Files/FileLocation.h"

// The base folder cannot be made, is not a folder of the UI's user, or cannot be emptied.
class SessionFolderError : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The folder named, or, for an empty name, ".ui-{uid}" in the shared UI session folder (never
// that shared folder itself: it holds every user's socket folder).
FileLocation SessionFolderLocation(FileLocation const& named);

// Makes the folder (with its missing parents) or empties it, as said above.
void PrepareSessionFolder(FileLocation const& folder);

// The regular files directly in the folder, and those one level down paired with their
// folder's name. Links are not followed.
struct SessionFolderFiles {
  std::set<FileLocation> topLevel;
  std::set<std::pair<FileLocation, std::string>> inSubfolders;
};
SessionFolderFiles ListSessionFolder(FileLocation const& folder);
