#pragma once
// Translation files loaded from disk and installed in the process-wide override context, so
// that every later message sees their replacements (Strings/FormatOverrides.h gives the format
// of the file). The UI application loads its translations this way; the agent never does.

#include "Core/SharingPtr.h"
#include "Core/StringFamily/UStringRef.h"
#include "Strings/FormatOverrides.h"

class FileLocation;

// The whole file read and parsed. A file longer than 4294967295 bytes throws
// RequiredValueWouldOverflow before it is read; a file that cannot be opened or read throws its
// file error.
SharingPtr<FormatFile> ReadFormatFile(FileLocation const& location, UStringRef<UTF8> const& language);

// Reads the file, installs its set in GlobalFormatOverrideContext in front of those installed
// before, and keeps both alive in the container until it is cleared. Nothing is added or
// installed when reading fails.
void AddTranslationFile(FileLocation const& location, FormatOverrideContainer& container,
                        UStringRef<UTF8> const& language);
