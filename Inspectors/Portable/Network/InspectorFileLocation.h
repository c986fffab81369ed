#pragma once
// The child locations that the agent-state inspectors' storage context builds site folders with.

#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"

// The child of the folder with that name, the name in Unicode normalisation form C as every file
// name is. Throws the file-name errors for a name no file may have.
FileLocation InspectorFileLocation(FileLocation const& folder, UStringRef<UTF8> const& name);
