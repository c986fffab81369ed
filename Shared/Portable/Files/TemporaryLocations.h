#pragma once
// The temporary folder and unique names. A unique name is reserved by creating the item at the
// moment the name is picked (by the system's own exclusive creation), so two writers, threads
// or processes, never get the same name, and nobody can plant an item at a name before its
// owner uses it.

#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"

// The temporary folder, "/var/tmp" under the system root. Made once per process on first use,
// when its folder tree is created too; every call returns a copy.
FileLocation TemporaryFileDirLocation();
// Creates the temporary folder's tree.
void InitializeTemporaryFileDirLocation();
// "/var/tmp/ZLN/ClientUI" under the system root, or its child of that name when the name is
// not empty.
FileLocation UISessionDefaultDirectory(UStringRef<UTF8> const& name);

// A new empty file (0600) or folder (0700) in the folder, named by the prefix and six
// characters. A name longer than the system's limit for these names (1,023 bytes), or a
// failure to create it, throws CreateUniqueFileLocationFailed with the kind as its code (0 a
// file, 1 a folder). An empty folder throws EmptyFileLocationError. The new location takes
// the folder's content encoding.
FileLocation CreateUniqueFileLocation(FileLocation const& folder, UStringRef<UTF8> const& prefix);
FileLocation CreateUniqueDirLocation(FileLocation const& folder, UStringRef<UTF8> const& prefix);
// Named pipes are not made here: throws ExceptionPL "unimplemented".
FileLocation CreateUniquePipeLocation(FileLocation const& folder, UStringRef<UTF8> const& prefix);
// The same in the temporary folder.
FileLocation CreateUniqueFileLocation(UStringRef<UTF8> const& prefix);
FileLocation CreateUniquePipeLocation(UStringRef<UTF8> const& prefix);
// A unique file in the hint when it leads to a folder, otherwise in the hint's parent.
FileLocation CreateUniqueFileLocationWithHint(FileLocation const& hint, UStringRef<UTF8> const& prefix);

// A unique "temp" file for the caller to fill, in the temporary folder or beside the hint (as
// CreateUniqueFileLocationWithHint). The file is created and left in place, empty and private
// to the caller: a name that was only reserved and freed again could be taken by anyone who
// can write the folder before the caller creates it. Write it with an open that accepts an
// existing file (FileWritingPath::OpenNewOrAsNew) or move onto it with a replacing move.
FileLocation LocationForTemporaryFile();
FileLocation LocationForTemporaryFile(FileLocation const& hint);
// CreateUniqueFileLocation in the temporary folder, with the prefix "zelnor" for an empty one;
// false (and the location unchanged) when that fails.
bool MakeTemporaryFileLocation(FileLocation& location, UStringRef<UTF8> const& prefix);

namespace MacintoshPlatform {
// The shared step of the unique files and folders.
::FileLocation CreateUniqueFileOrDirLocation(::FileLocation const& folder, UStringRef<UTF8> const& prefix,
                                             CreateType::Value type);
}  // namespace MacintoshPlatform
