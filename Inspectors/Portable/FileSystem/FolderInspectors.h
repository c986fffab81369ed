#pragma once
// Finding a folder: the world phrases that name a folder by its path (with or without a text
// encoding), the phrases that find one inside another folder or beside an item, the cast of an
// item to a folder, and the total size of a download storage folder. The lookups go through
// the world and relative item caches of FileSystemObjectInspectors.h; inside a folder the name
// is used as written.

#include <cstdint>

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// The relative lookup of a folder.
folder folder_of(UStringRef<UTF8> const& name, folder const& parent);

namespace MacintoshPlatform {
folder posix_folder_of_world(UStringRef<UTF8> const& name);
}  // namespace MacintoshPlatform

// The summed length of the regular files below the folder (links followed, each folder counted
// once). The evaluation may be interrupted before each folder is read. NoSuchObject when the
// walk fails.
std::uint64_t totalSize_of(folder const& value);

// Defined with the document phrases of files ("json", "yaml", "sqlite database"), so that a
// program that links the file-system types keeps them too.
void LinkFileDocumentInspectors();
