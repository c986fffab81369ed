/*
 * Presents folders of the kernel's sysfs tree as registry nodes that can be looked up by path,
 * walked and turned into dictionaries. A node holds just a plane name and a relative path;
 * FolderOf maps it to a system folder whenever one is needed, so no handle stays open. Text
 * lookups, the fixed planes and named children go through NodeByPath, which accepts a node only if
 * its folder exists inside /sys, while the iterator builds nodes from a folder listing. The
 * definitions at the end bind these functions to property names, and a missing object is reported
 * by throwing NoSuchObject.
 */
#include "Inspectors/Mac/System/RegistryInspectors.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/System/Readers/SysfsFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/PropertyListInspectors.h"

char const* registry_root::TypeName() { return "registryroot"; }
char const* registry_node::TypeName() { return "registrynode"; }

namespace MacintoshPlatform {

namespace {

// One row of the plane table. The views point at string literals, so they stay valid for the whole
// run.
struct Plane {
  std::string_view name;
  std::string_view folder;
};

constexpr Plane kPlanes[] = {
    {"IOService", "/sys/devices"},
    {"IOPower", "/sys/class/power_supply"},
    {"IODeviceTree", "/sys/firmware/devicetree/base"},
    {"IOAudio", "/sys/class/sound"},
    {"IOFireWire", "/sys/bus/firewire/devices"},
    {"IOUSB", "/sys/bus/usb/devices"},
};

bool IsFolder(std::string const& absolutePath) {
  struct stat info {};
  // The containment check comes first, so stat is not asked about a folder whose links leave /sys.
  // stat follows links, hence a link to a folder counts.
  return StaysInsideSysfs(absolutePath) && ::stat(SystemRoot::ResolveMachine(absolutePath).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

// Whether the text is well-formed UTF-8 without NUL bytes: what a string value may hold, and
// what the text attributes of the kernel hold.
bool IsText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char const lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    std::size_t length = 1;
    // These bound the second byte only; some lead bytes below narrow them where the general range
    // 0x80 to 0xBF would admit a forbidden form.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0 a second byte under 0xA0 would be an overlong form; after 0xED one above 0x9F
      // would encode a UTF-16 surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // 0xF0 needs 0x90 or more to avoid an overlong form, and 0xF4 needs 0x8F or less to stay
      // within U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // i is below the size here, so the subtraction cannot wrap, and a sequence cut off by the end
    // is refused before its bytes are read. For E2 82 AC three bytes remain, both followers are in
    // range, and i moves on by 3.
    if (text.size() - i < length) return false;
    unsigned char const second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      unsigned char const next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::optional<registry_node> Existing(registry_node node) {
  if (!IsFolder(FolderOf(node))) return std::nullopt;
  return node;
}

}  // namespace

std::optional<std::string_view> PlaneFolder(std::string_view plane) {
  for (Plane const& known : kPlanes)
    if (known.name == plane) return known.folder;
  return std::nullopt;
}

std::string FolderOf(registry_node const& node) {
  // An unknown plane yields a path outside /sys, which the containment check then refuses; this
  // function itself reports no failure.
  std::string folder(PlaneFolder(node.Plane()).value_or("/nonexistent"));
  if (!node.Path().empty()) folder += "/" + node.Path();
  return folder;
}

bool IsBinaryAttribute(std::string_view name) {
  if (name == "config" || name == "rom") return true;
  // "resource0", "resource2_wc": the memory windows of a PCI device.
  if (!name.starts_with("resource") || name.size() == 8) return false;
  // Plain "resource" has 8 characters and is kept as text. Index 8 is the first character after
  // the prefix, so "resource0" is binary and "resource_x" is not.
  return name[8] >= '0' && name[8] <= '9';
}

OSXDictionary DictionaryOfFolder(std::string const& absoluteFolder) {
  CFDictionaryObject::Entries entries;
  for (std::string const& name : SysfsFiles(absoluteFolder)) {
    // The name is tested before the file is opened, so attributes known to be binary are not read
    // at all; the content is tested afterwards, since other names can still hold bytes.
    if (IsBinaryAttribute(name) || !IsText(name)) continue;
    std::optional<std::string> text = ReadSysfsFile(absoluteFolder + "/" + name);
    if (!text || !IsText(*text)) continue;
    CFStringRef const key = new CFStringObject(name);
    CFTypeRef const value = new CFStringObject(std::move(*text));
    entries.emplace(name, CFDictionaryObject::Entry{key, value});
  }
  return OSXDictionary(SharedCFReference(new CFDictionaryObject(std::move(entries))));
}

std::string RegistryPathOf(registry_node const& node) { return node.Plane() + ":/" + node.Path(); }

std::optional<registry_node> NodeByPath(std::string_view text) {
  if (text.size() > kRegistryPathBytes) return std::nullopt;
  // The first colon ends the plane and later ones belong to names: "IOService:/pci0000:00" splits
  // at index 9 into "IOService" and "/pci0000:00".
  std::size_t const colon = text.find(':');
  if (colon == std::string_view::npos || colon >= 128) return std::nullopt;
  std::string_view const plane = text.substr(0, colon);
  if (!PlaneFolder(plane)) return std::nullopt;
  // Names, not paths: "." and ".." would lead out of the plane.
  std::string path;
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty()) {
    std::size_t const slash = rest.find('/');
    std::string_view const name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    if (name == "." || name == "..") return std::nullopt;
    if (!path.empty()) path += '/';
    path.append(name);
  }
  return Existing(registry_node(std::string(plane), std::move(path)));
}

std::optional<registry_node> NamedNodeOf(std::string_view text, registry_node const& node) {
  std::string path = RegistryPathOf(node);
  if (path.size() >= kRegistryPathBytes) return std::nullopt;
  // A plane's own node already ends in a slash ("IOUSB:/"); a deeper one ("IOUSB:/1-1") needs the
  // separator.
  if (path.empty() || path.back() != '/') path += '/';
  path.append(text);
  // The whole path and its terminating NUL fit the lookup's buffer.
  if (path.size() + 1 > kRegistryPathBytes) return std::nullopt;
  // Parsing the joined text again applies the name rules and the existence check to the added part
  // too, which may itself hold several names.
  return NodeByPath(path);
}

}  // namespace MacintoshPlatform

namespace {

using MacintoshPlatform::FolderOf;

inspector_string RegistryTextOf(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

registry_root the_root() {
  // Comparing /sys with itself succeeds exactly when the folder resolves, so this is an existence
  // test.
  if (!MacintoshPlatform::StaysInsideSysfs("/sys")) throw NoSuchObject();
  return registry_root();
}

registry_node chooseplane(char const* plane) {
  // A text such as "IOUSB:/" parses to an empty path, meaning the plane's own folder, and gives
  // nothing when the system lacks that folder.
  std::optional<registry_node> node = MacintoshPlatform::NodeByPath(std::string(plane) + ":/");
  if (!node) throw NoSuchObject();
  return *node;
}

registry_node serviceplane(registry_root const&) { return chooseplane("IOService"); }
registry_node powerplane(registry_root const&) { return chooseplane("IOPower"); }
registry_node devicetreeplane(registry_root const&) { return chooseplane("IODeviceTree"); }
registry_node audioplane(registry_root const&) { return chooseplane("IOAudio"); }
registry_node firewireplane(registry_root const&) { return chooseplane("IOFireWire"); }
registry_node usbplane(registry_root const&) { return chooseplane("IOUSB"); }

// The view owns nothing, so callers use it only while the text argument lives.
std::string_view TextView(inspector_string const& text) {
  ConstData const bytes = text.Bytes();
  return std::string_view(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

registry_node node_by_path(inspector_string const& text, Of, registry_root const&) {
  std::optional<registry_node> node = MacintoshPlatform::NodeByPath(TextView(text));
  if (!node) throw NoSuchObject();
  return *node;
}

registry_node named_node_of(inspector_string const& text, Of, registry_node const& parent) {
  std::optional<registry_node> node = MacintoshPlatform::NamedNodeOf(TextView(text), parent);
  if (!node) throw NoSuchObject();
  return *node;
}

inspector_string registryName_of(registry_node const& node) {
  std::string const folder = FolderOf(node);
  // A plane's own node is named by its folder, so the top node of "IOService" answers "devices".
  return RegistryTextOf(folder.substr(folder.rfind('/') + 1));
}

// The kernel names a device's class by the bus or class its "subsystem" link leads to.
inspector_string class_name_of(registry_node const& node) {
  std::string const link = SystemRoot::ResolveMachine(FolderOf(node) + "/subsystem");
  char target[PATH_MAX];
  ssize_t const length = ::readlink(link.c_str(), target, sizeof target);
  // readlink adds no NUL and cuts a long target silently, so a result that fills the buffer counts
  // as failed.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) throw NoSuchObject();
  std::string_view text(target, static_cast<std::size_t>(length));
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole text. A
  // target of "../../bus/pci" gives "pci".
  std::string_view const name = text.substr(text.rfind('/') + 1);
  if (name.empty()) throw NoSuchObject();
  return RegistryTextOf(std::string(name));
}

inspector_string path_of(registry_node const& node) { return RegistryTextOf(MacintoshPlatform::RegistryPathOf(node)); }

}  // namespace

OSXDictionary dictionary_of(registry_node const& node) {
  std::string const folder = FolderOf(node);
  // DictionaryOfFolder answers an unreadable folder with an empty table, so this check is what
  // turns a vanished node into NoSuchObject.
  if (!MacintoshPlatform::StaysInsideSysfs(folder)) throw NoSuchObject();
  return MacintoshPlatform::DictionaryOfFolder(folder);
}

OSXDictionary dictionary_of_root(registry_root const&) {
  if (!MacintoshPlatform::StaysInsideSysfs("/sys")) throw NoSuchObject();
  return MacintoshPlatform::DictionaryOfFolder("/sys");
}

namespace {

// A plane's own folder is a list of links to the devices; below it only real folders are
// children, since sysfs links ("subsystem", "driver") lead back up and would make the tree a
// cycle.
class OSXRegistryIterator {
 public:
  registry_node First(Of, registry_node const& parent) {
    // Resetting both members lets the walk start over. The names are listed once here, so folders
    // that appear later are not seen by Next.
    m_children.clear();
    m_index = 0;
    std::string const folder = FolderOf(parent);
    std::string const resolved = SystemRoot::ResolveMachine(folder);
    for (std::string& name : MacintoshPlatform::SysfsSubfolders(folder)) {
      struct stat info {};
      // SysfsSubfolders also accepts links to folders; lstat looks at the entry itself, so below
      // the plane's folder those links drop out here.
      if (!parent.Path().empty() &&
          (::lstat((resolved + "/" + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        continue;
      m_children.push_back(std::move(name));
    }
    return At(parent);
  }
  registry_node Next(Of, registry_node const& parent) {
    ++m_index;
    return At(parent);
  }

 private:
  registry_node At(registry_node const& parent) const {
    // An empty or exhausted list ends the walk with the exception. Next must get the same parent
    // as First, because only names are stored and the path is rebuilt from the parent.
    if (m_index >= m_children.size()) throw NoSuchObject();
    std::string path = parent.Path().empty() ? m_children[m_index] : parent.Path() + "/" + m_children[m_index];
    return registry_node(parent.Plane(), std::move(path));
  }
  std::vector<std::string> m_children;
  std::size_t m_index = 0;
};

Type<registry_root, NotFingerprintable> const registryRootType;
Type<registry_node, NotFingerprintable> const registryNodeType;
GlobalProperty<registry_root> const iokitRegistry("iokit registry", "iokit registries", the_root, nullptr);
Property<registry_root, registry_node> const servicePlane("service plane", "service planes", serviceplane, nullptr);
Property<registry_root, registry_node> const powerPlane("power plane", "power planes", powerplane, nullptr);
Property<registry_root, registry_node> const devicetreePlane("devicetree plane", "devicetree planes",
                                                             devicetreeplane, nullptr);
Property<registry_root, registry_node> const audioPlane("audio plane", "audio planes", audioplane, nullptr);
Property<registry_root, registry_node> const firewirePlane("firewire plane", "firewire planes", firewireplane,
                                                           nullptr);
Property<registry_root, registry_node> const usbPlane("usb plane", "usb planes", usbplane, nullptr);
// Three definitions share the name "node": by text from the registry, by text from a node, and as
// a walk over a node's children.
PropertyByIndexOfObject<registry_node, inspector_string, registry_root> const nodeByPath("node", "nodes",
                                                                                       node_by_path, nullptr);
PropertyByIndexOfObject<registry_node, inspector_string, registry_node> const nodeOfNode("node", "nodes",
                                                                                       named_node_of, nullptr);
IteratedPropertyOfObject<OSXRegistryIterator, registry_node, registry_node> const childNodes(
    "node", "nodes", &OSXRegistryIterator::First, &OSXRegistryIterator::Next, nullptr);
Property<registry_node, inspector_string> const nameOfNode("name", "names", registryName_of, nullptr);
Property<registry_node, inspector_string> const classnameOfNode("classname", "classnames", class_name_of, nullptr);
Property<registry_node, inspector_string> const pathOfNode("path", "paths", path_of, nullptr);
Property<registry_node, OSXDictionary> const dictionaryOfNode("dictionary", "dictionaries", dictionary_of, nullptr);
Property<registry_root, OSXDictionary> const dictionaryOfRoot("dictionary", "dictionaries", dictionary_of_root,
                                                              nullptr);

}  // namespace
