#pragma once
// URLs of files and bundles. A bundle is a folder whose information dictionary is
// "Contents/Info.plist" (an XML property list) and whose localized information is
// "Contents/Resources/<language>.lproj/InfoPlist.strings" in the same form.

#include <string>

#include "Files/FileLocation.h"
#include "Platform/CFOwners.h"

enum CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };

// A reference to an existing item of the file system: its absolute path.
struct FSRef {
  std::string path;
};

AutoCFURL MakeURLFromFileSystemPath(CFStringRef path, CFURLPathStyle style, bool isDirectory);
AutoCFURL MakeURLFromFileSystemPathRelativeToBase(CFStringRef path, CFURLPathStyle style, bool isDirectory,
                                                  CFURLRef base);
AutoCFURL CreateCopyDeletingLastPathComponent(CFURLRef url);
AutoCFURL CreateCopyAppendingPathComponent(CFURLRef url, CFStringRef component, bool isDirectory);
AutoCFURL MakeURL(FSRef const& ref);
// A URL parsed from text: a scheme, ":" and printable ASCII without spaces.
AutoCFURL MakeURL(CFStringRef text);
FSRef MakeFSRef(CFURLRef url);
// The whole content of the file.
AutoCFData GetData(CFURLRef url);
AutoCFString FileSystemPath(CFURLRef url, CFURLPathStyle style);
AutoCFString CopyLastPathComponent(CFURLRef url);

// The folder at the location; CFBundleCreateFailed when it is not a folder.
AutoCFBundle MakeBundle(FileLocation const& location);
// The bundle of the running program, not retained: the folder that holds "Contents/" around the
// program's folder, or the program's folder itself.
CFBundleRef MainBundle();
AutoCFURL BundleURL(CFBundleRef bundle);
AutoCFDictionary BundleGetInfoDictionary(CFBundleRef bundle);
AutoCFDictionary BundleGetLocalInfoDictionary(CFBundleRef bundle);
