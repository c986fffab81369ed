/*
 * Turns names into file values, gives a file its text form, and binds both to inspector phrases.
 * Lookups inside a folder or beside an item meet in file_of, which tries a cache keyed by parent
 * path and name before it examines the folder's child. Names given from the world, with an
 * encoding or relative to a folder go to the MacintoshPlatform helpers instead. Variants that take
 * a binary string first convert it to an inspector string and then follow the same route as the
 * text variants. The cache is shared by the whole program, and ClearFileCaches empties it.
 */
#include "Inspectors/Portable/FileSystem/FileInspectors.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileVersionInspectors.h"
#include "Inspectors/Portable/FileSystem/ItemCache.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Text/EncodingInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Strings/CaseMapping.h"

namespace {

// Must stay above clearFileCaches: objects in one source file are built in order of definition and
// destroyed in reverse, so the cache exists for as long as the object holding its clearing
// function.
ItemCache fileOfFolderCache;
ItemCacheClearing const clearFileCaches(&ClearFileCaches);

}  // namespace

// Only successful lookups of something other than a folder are stored. A missing name or a folder
// is therefore examined again on each call.
file file_of(UStringRef<UTF8> const& name, folder const& parent) {
  ConstData const parentPath(parent.Location().Path());
  if (FileItem const* cached = fileOfFolderCache.Find(parentPath, name)) {
    file found(*cached);
    // The encoding is not part of the cache key, so the entry may have been stored through a
    // folder value with another encoding. The result takes the encoding of the folder asked now.
    found.SetContentEncoding(parent.Location().ContentEncoding());
    return found;
  }
  try {
    FileItem const found = ExamineChild(parent, name);
    // Comes before Store, so a folder never enters the cache and a hit needs no kind check.
    if (found.IsDirectory()) throw NoSuchObject();
    fileOfFolderCache.Store(parentPath, name, found);
    return file(found);
  } catch (FileIOError const&) {
    // A failure to examine the child reads as absence, so callers have one error to expect for
    // both.
    throw NoSuchObject();
  }
}

// Goes through the parent folder, so it shares cache entries with file_of: a sibling of "/a/b"
// named "c" is looked up as "c" in "/a".
file sibling_file_of(UStringRef<UTF8> const& name, filesystem_object const& object) {
  return file_of(name, parent_folder_of(object));
}

void ClearFileCaches() { fileOfFolderCache.Clear(); }

// For a file "report.tar.gz" whose version text is "1.2" the result is "report.tar.gz" "1.2"
// "report.tar" "1.2" "", with the quotes included.
inspector_string AsString(file const& value) {
  std::string versionText;
  try {
    versionText = MacintoshPlatform::VersionToString(version_of_object(value));
  } catch (...) {
    // A file without a version, or one whose version cannot be read, still has its text form.
  }
  // Kept in a local because nameText and stem are views, which need the characters to stay alive
  // until the text is built.
  inspector_string const name = name_of(value);
  std::string_view const nameText = name.Bytes().AsStringView();
  std::size_t const dot = nameText.rfind('.');
  // Only the last dot counts. A name without one is its own stem, and ".profile", whose only dot
  // is at position 0, has an empty stem.
  std::string_view const stem = dot == std::string_view::npos ? nameText : nameText.substr(0, dot);
  std::string text;
  for (std::string_view field : {nameText, std::string_view(versionText), stem, std::string_view(versionText),
                                 std::string_view()}) {
    // After the first field the text holds at least its two quotes, even if that field was empty,
    // so this test leaves out the space only before the first field.
    if (!text.empty()) text += ' ';
    text += '"';
    text += field;
    text += '"';
  }
  return inspector_string(UTF8Ref(text));
}

namespace {

using MacintoshPlatform::FileItemKind;

// Serves "file", "hfs file" and "posix file" alike: the name is passed on unchanged, whichever
// phrase was used.
file file_of_world(inspector_string const& name) {
  return file(MacintoshPlatform::GetFileSystemObjectItem(name.Ref(), FileItemKind));
}
file file_of_world_binary_name(binary_string const& name) { return file_of_world(name.GetInspectorString()); }
file file_of_encoding(inspector_string const& name, Of, encoding const& textEncoding) {
  return file(MacintoshPlatform::item_of_encoding(name.Ref(), FileItemKind, textEncoding.Name()));
}
// The Of parameter carries nothing used here; it is there to fit the signature of the indexed
// registrations below.
file file_of_folder(inspector_string const& name, Of, folder const& parent) { return file_of(name.Ref(), parent); }
file file_of_folder_binary_name(binary_string const& name, Of, folder const& parent) {
  return file_of(name.GetInspectorString().Ref(), parent);
}
file relative_file_of(inspector_string const& name, Of, folder const& parent) {
  return file(MacintoshPlatform::relative_item_of(name.Ref(), parent, FileItemKind));
}
file sibling_file(inspector_string const& name, Of, filesystem_object const& object) {
  return sibling_file_of(name.Ref(), object);
}
file sibling_file_binary_name(binary_string const& name, Of, filesystem_object const& object) {
  return sibling_file_of(name.GetInspectorString().Ref(), object);
}
// Works from the item the object already holds, with no lookup by name and no use of the cache. A
// folder has no file form.
file AsFile(filesystem_object const& object) {
  if (object.Item().IsDirectory()) throw NoSuchObject();
  return file(object.Item());
}

// The phrase "file" is registered five times, told apart by the type of the name (string or binary
// string) and by what it is asked of: the world, an encoding or a folder.
NamedGlobalProperty<file> const fileOfWorld("file", "files", file_of_world, nullptr);
PropertyByIndexOfWorld<file, binary_string> const fileOfWorldBinaryName("file", "files", file_of_world_binary_name,
                                                                         nullptr);
PropertyByIndexOfObject<file, inspector_string, encoding> const fileOfEncoding("file", "files", file_of_encoding,
                                                                                nullptr);
PropertyByIndexOfObject<file, inspector_string, folder> const fileOfFolder("file", "files", file_of_folder, nullptr);
PropertyByIndexOfObject<file, binary_string, folder> const fileOfFolderBinaryName("file", "files",
                                                                                  file_of_folder_binary_name, nullptr);
NamedGlobalProperty<file> const hfsFileOfWorld("hfs file", "hfs files", file_of_world, nullptr);
NamedGlobalProperty<file> const posixFileOfWorld("posix file", "posix files", file_of_world, nullptr);
PropertyByIndexOfObject<file, inspector_string, encoding> const hfsFileOfEncoding("hfs file", "hfs files",
                                                                                   file_of_encoding, nullptr);
PropertyByIndexOfObject<file, inspector_string, encoding> const posixFileOfEncoding("posix file", "posix files",
                                                                                     file_of_encoding, nullptr);
// The three relative phrases share one function too, so a change to relative_file_of affects them
// all.
PropertyByIndexOfObject<file, inspector_string, folder> const relativeFile("relative file", "relative files",
                                                                           relative_file_of, nullptr);
PropertyByIndexOfObject<file, inspector_string, folder> const relativeHfsFile("relative hfs file",
                                                                              "relative hfs files", relative_file_of,
                                                                              nullptr);
PropertyByIndexOfObject<file, inspector_string, folder> const relativePosixFile("relative posix file",
                                                                                "relative posix files",
                                                                                relative_file_of, nullptr);
PropertyByIndexOfObject<file, inspector_string, filesystem_object> const siblingFile("sibling file", "sibling files",
                                                                                     sibling_file, nullptr);
// Binary names are accepted for plain "file", of the world or of a folder, and for "sibling file";
// the hfs, posix, relative and encoding phrases take text only.
PropertyByIndexOfObject<file, binary_string, filesystem_object> const siblingFileBinaryName(
    "sibling file", "sibling files", sibling_file_binary_name, nullptr);

Cast<filesystem_object, file> const objectAsFile("file", AsFile, nullptr);
Cast<file, inspector_string> const fileAsString("string", AsString, nullptr);

}  // namespace
