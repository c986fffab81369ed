#include "Inspectors/Portable/FileSystem/FolderInspectors.h"

#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Text/EncodingInspectors.h"

using MacintoshPlatform::FolderItemKind;

folder folder_of(UStringRef<UTF8> const& name, folder const& parent) {
  return folder(MacintoshPlatform::relative_item_of(name, parent, FolderItemKind));
}

namespace MacintoshPlatform {
folder posix_folder_of_world(UStringRef<UTF8> const& name) {
  return folder(GetFileSystemObjectItem(name, FolderItemKind));
}
}  // namespace MacintoshPlatform

std::uint64_t totalSize_of(folder const& value) {
  try {
    return DiskUsageRecursive(value.Location(), [] { Check_For_Inspector_Interruption(); });
  } catch (InspectorInterruption const&) {
    throw;
  } catch (std::exception const&) {
    throw NoSuchObject();
  }
}

namespace {

folder folder_of_world(inspector_string const& name) {
  if (name.Bytes().empty()) throw NoSuchObject();
  return MacintoshPlatform::posix_folder_of_world(name.Ref());
}
folder folder_of_world_binary_name(binary_string const& name) {
  if (name.View().empty()) throw NoSuchObject();
  return folder_of_world(name.GetInspectorString());
}
folder folder_of_encoding(inspector_string const& name, Of, encoding const& textEncoding) {
  return folder(MacintoshPlatform::item_of_encoding(name.Ref(), FolderItemKind, textEncoding.Name()));
}
folder folder_of_folder(inspector_string const& name, Of, folder const& parent) { return folder_of(name.Ref(), parent); }
folder folder_of_folder_binary_name(binary_string const& name, Of, folder const& parent) {
  return folder_of(name.GetInspectorString().Ref(), parent);
}
folder sibling_folder_of(inspector_string const& name, Of, filesystem_object const& object) {
  return folder_of(name.Ref(), parent_folder_of(object));
}
folder AsFolder(filesystem_object const& object) {
  if (!object.Item().IsDirectory()) throw NoSuchObject();
  return folder(object.Item());
}
integer total_size_of(download_storage_folder const& value) { return integer_of(totalSize_of(value)); }

NamedGlobalProperty<folder> const folderOfWorld("folder", "folders", folder_of_world, nullptr);
PropertyByIndexOfWorld<folder, binary_string> const folderOfWorldBinaryName("folder", "folders",
                                                                             folder_of_world_binary_name, nullptr);
PropertyByIndexOfObject<folder, inspector_string, encoding> const folderOfEncoding("folder", "folders",
                                                                                    folder_of_encoding, nullptr);
PropertyByIndexOfObject<folder, inspector_string, folder> const folderOfFolder("folder", "folders", folder_of_folder,
                                                                               nullptr);
PropertyByIndexOfObject<folder, binary_string, folder> const folderOfFolderBinaryName(
    "folder", "folders", folder_of_folder_binary_name, nullptr);
NamedGlobalProperty<folder> const hfsFolderOfWorld("hfs folder", "hfs folders", folder_of_world, nullptr);
NamedGlobalProperty<folder> const posixFolderOfWorld("posix folder", "posix folders", folder_of_world, nullptr);
PropertyByIndexOfObject<folder, inspector_string, encoding> const hfsFolderOfEncoding("hfs folder", "hfs folders",
                                                                                       folder_of_encoding, nullptr);
PropertyByIndexOfObject<folder, inspector_string, encoding> const posixFolderOfEncoding(
    "posix folder", "posix folders", folder_of_encoding, nullptr);
PropertyByIndexOfObject<folder, inspector_string, folder> const relativeFolder("relative folder", "relative folders",
                                                                               folder_of_folder, nullptr);
PropertyByIndexOfObject<folder, binary_string, folder> const relativeFolderBinaryName(
    "relative folder", "relative folders", folder_of_folder_binary_name, nullptr);
PropertyByIndexOfObject<folder, inspector_string, folder> const relativeHfsFolder(
    "relative hfs folder", "relative hfs folders", folder_of_folder, nullptr);
PropertyByIndexOfObject<folder, inspector_string, folder> const relativePosixFolder(
    "relative posix folder", "relative posix folders", folder_of_folder, nullptr);
PropertyByIndexOfObject<folder, inspector_string, filesystem_object> const siblingFolder(
    "sibling folder", "sibling folders", sibling_folder_of, nullptr);

Cast<filesystem_object, folder> const objectAsFolder("folder", AsFolder, nullptr);

Property<download_storage_folder, integer> const totalSizeOfFolder("total size", "total sizes", total_size_of,
                                                                   nullptr);

}  // namespace
