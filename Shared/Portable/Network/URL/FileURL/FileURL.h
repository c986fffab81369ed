#pragma once
// Conversions between file locations and "file" URLs (RFC 8089): "file://" and the path,
// percent-encoded, with an empty authority. A file's URL has no trailing "/", a directory's
// always has one.

#include "Files/FileLocation.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

// The URL cannot name a local file: its scheme is not "file", its host is neither empty nor
// "localhost", it has no absolute path, or its decoded path holds a zero byte.
class CFURLCreateWithStringFailed : public DebuggableException {};

namespace MacintoshPlatform {

// Throws EmptyFileLocationError for the empty location.
URL MakeFileURL(FileLocation const& location);
URL MakeDirectoryURL(FileLocation const& location);
// The location the URL names; query and fragment are ignored. Throws
// CFURLCreateWithStringFailed, or BinaryManipulationNotSupported when the decoded path is not
// UTF-8.
::FileLocation ResolveFileURL(URLInfo const& info);

}  // namespace MacintoshPlatform
