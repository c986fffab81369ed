#pragma once
// "iokit registry" and its nodes over the kernel's device tree: each plane is one sysfs folder
// under the system root ("IOService" is "/sys/devices", "IOUSB" "/sys/bus/usb/devices" ...), a
// node is a folder inside it, named by the plane, a colon and its path ("IOService:/pci0000:00").

#include <optional>
#include <string>
#include <string_view>

class OSXDictionary;

// The value of "iokit registry": it holds nothing.
class registry_root {
 public:
  // "registryroot". Its folder is "/sys".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// One folder of a plane: the plane's name and the path below the plane's folder without leading
// or trailing "/" (empty for the plane's own folder).
class registry_node {
 public:
  registry_node(std::string plane, std::string path) : m_plane(std::move(plane)), m_path(std::move(path)) {}
  std::string const& Plane() const { return m_plane; }
  std::string const& Path() const { return m_path; }
  // "registrynode".
  static char const* TypeName();

 private:
  std::string m_plane;
  std::string m_path;
};

namespace MacintoshPlatform {

// The longest registry path looked up, in bytes.
inline constexpr std::size_t kRegistryPathBytes = 512;

// The sysfs folder of the plane ("/sys/devices" for "IOService"); nothing for an unknown plane.
std::optional<std::string_view> PlaneFolder(std::string_view plane);
// The absolute system path of the node's folder.
std::string FolderOf(registry_node const& node);
// "IOService:/pci0000:00".
std::string RegistryPathOf(registry_node const& node);

// The node named by a full registry path, when its folder exists inside "/sys": a plane name
// before the first colon, then names separated by "/", none of them "." or "..". Nothing for a
// text over kRegistryPathBytes or without a colon.
std::optional<registry_node> NodeByPath(std::string_view text);
// The node below the node: its registry path, "/" unless that ends with one, and the text.
std::optional<registry_node> NamedNodeOf(std::string_view text, registry_node const& node);

// The property table of a node: its folder's readable attribute files of at most 4 KiB, keyed
// by file name, each text as a string with one final newline dropped. Files that hold bytes
// rather than text (PCI "config", "rom", "resourceN"; anything that is not UTF-8 or holds a NUL)
// and files reached through a link leaving "/sys" are left out. Empty when the folder cannot
// be read.
OSXDictionary DictionaryOfFolder(std::string const& absoluteFolder);
// Whether the attribute, by its name, holds bytes rather than text.
bool IsBinaryAttribute(std::string_view name);

}  // namespace MacintoshPlatform

// The property tables of a node and of the registry's root ("/sys" itself).
OSXDictionary dictionary_of(registry_node const& node);
OSXDictionary dictionary_of_root(registry_root const& root);
