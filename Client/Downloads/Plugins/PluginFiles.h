#pragma once
// The files a download plug-in shares with the agent, read and written without following a
// final link and within a size bound: descriptors, argument and result files lie in folders
// that others may write, and what a plug-in writes is outside input.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "Core/SharingPtr.h"
#include "Files/FileLocation.h"

class JSONValue;

// Larger descriptor or result files are refused unread.
inline constexpr std::size_t kMaximumPluginFileSize = 64 * 1024;

struct PluginFileText {
  enum Problem { None, Link, NotRegular, TooLarge, Insecure };
  std::string text;
  Problem problem = None;
};

// The whole file, or the problem that kept it unread. With `requireProtected` a file that root
// or the agent's user does not own, or that its group or others may write, is Insecure. Throws
// FileIOError when the file cannot be opened or read.
PluginFileText ReadPluginFile(FileLocation const& location, bool requireProtected);

// Owned by root or the agent's user, and writable by neither its group nor others.
bool IsProtectedItem(struct stat const& info);

// The JSON value of a plug-in file's text. A text of blanks only, which a plug-in that writes
// nothing leaves, holds no value: NoJSONValue. Other text that is not one value: InvalidJSON.
SharingPtr<JSONValue> ParsePluginJSON(UStringRef<UTF8> const& text);

// Replaces the content of an existing regular file, not following a final link. Throws
// FileIOError.
void WritePluginFile(FileLocation const& location, std::string_view text);
