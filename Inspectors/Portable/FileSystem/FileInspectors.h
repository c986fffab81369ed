#pragma once
// Finding a file, and a file's text form: the world phrases that name a file by its path (with
// or without a text encoding), the phrases that find one inside a folder or beside an item,
// and the casts between items, files and strings. Finding a file by name inside a folder keeps
// its own cache of 8 entries, like the lookups of FileSystemObjectInspectors.h.
//
// Inside a folder, a file is anything that is not a folder (a dangling link, a FIFO, a socket);
// from the world, only a regular file or a link to one.

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// The file-of-folder lookup: the name as given and then in NFC, any item but a folder, carrying
// the folder's encoding. NoSuchObject when nothing such is there.
file file_of(UStringRef<UTF8> const& name, folder const& parent);
// The same in the object's containing folder; RootHasNoParent for "/".
file sibling_file_of(UStringRef<UTF8> const& name, filesystem_object const& object);
void ClearFileCaches();

// Five quoted fields: the name, the version text, the name up to its last ".", the version text
// again and an empty field. The version text is empty when the file has no version.
inspector_string AsString(file const& value);
