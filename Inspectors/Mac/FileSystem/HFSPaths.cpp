#include "Inspectors/Mac/FileSystem/HFSPaths.h"

#include "Inspectors/Mac/FileSystem/VolumeHelper.h"

using MacintoshPlatform::MountEntry;

namespace {

std::string LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t const slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a//b/" as "/a/b".
std::string Tidy(std::string_view path) {
  std::string text;
  for (char c : path) {
    if (c == '/' && !text.empty() && text.back() == '/') continue;
    text.push_back(c);
  }
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool Holds(std::string_view mountPoint, std::string_view path) {
  if (mountPoint == "/") return true;
  return path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The length of the well-formed UTF-8 sequence at the start of the text, 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
  auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char const lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string WithInvalidUTF8Replaced(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    std::size_t const length = SequenceLength(text);
    if (length == 0) {
      result.push_back('?');
      text.remove_prefix(1);
    } else {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return result;
}

std::string VolumeNameOfMount(MountEntry const& mount) {
  return mount.mountPoint == "/" ? LastComponent(mount.source) : LastComponent(mount.mountPoint);
}

std::optional<std::string> HFSPathOf(std::string_view path, std::vector<MountEntry> const& mounts,
                                     std::map<std::string, std::string> const& labels) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string const tidy = Tidy(path);
  MountEntry const* deepest = nullptr;
  std::string deepestPoint;
  for (MountEntry const& mount : mounts) {
    if (mount.mountPoint.empty() || mount.mountPoint.front() != '/') continue;
    std::string point = Tidy(mount.mountPoint);
    if (Holds(point, tidy) && (!deepest || point.size() > deepestPoint.size())) {
      deepest = &mount;
      deepestPoint = std::move(point);
    }
  }
  if (!deepest) return std::nullopt;
  MountEntry const* named = deepest;
  for (MountEntry const& mount : mounts) {
    if (mount.major == deepest->major && mount.minor == deepest->minor &&
        MacintoshPlatform::IsListedMount(mount)) {
      named = &mount;
      break;
    }
  }
  std::string text = MacintoshPlatform::VolumeName(*named, labels);
  std::string_view rest = std::string_view(tidy);
  if (deepestPoint == "/")
    rest = tidy == "/" ? std::string_view() : rest;
  else
    rest = rest.substr(deepestPoint.size());
  for (char c : rest) text.push_back(c == '/' ? ':' : c == ':' ? '/' : c);
  return WithInvalidUTF8Replaced(text);
}

std::optional<std::string> HFSPathOf(std::string_view path) {
  std::vector<MountEntry> const mounts =
      MacintoshPlatform::ParseMountTable(MacintoshPlatform::CurrentVolumeHelper()->MountTable());
  // The table's mount points lie under the system root, as the volume list finds them.
  std::string const root = MacintoshPlatform::MountPointUnderRoot("/");
  if (root != "/" && path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
    path = path.size() == root.size() ? std::string_view("/") : path.substr(root.size());
  return HFSPathOf(path, mounts, MacintoshPlatform::DeviceLabels());
}
