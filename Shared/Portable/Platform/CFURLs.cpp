#include "Platform/CFURLs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "Files/FileIO.h"
#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/FileBytes.h"
#include "Platform/PropertyListXML.h"
#include "Platform/UTF8Text.h"

namespace {

constexpr std::string_view kFileScheme = "file://";

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file URL of an absolute path; a folder's path ends in "/".
AutoCFURL MakeFileURL(std::string path, bool isDirectory) {
  if (isDirectory && path.back() != '/') path += '/';
  while (!isDirectory && path.size() > 1 && path.back() == '/') path.pop_back();
  std::string text(kFileScheme);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : path) {
    auto const byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  AutoCFString string = MakeCFString(UTF8Ref(text));
  return AutoCFURL(new CFURLObject(string.release(), std::move(path), true));
}

// A path text fit for a file URL: UTF-8 without NUL bytes.
bool IsPathText(std::string_view path) {
  return !path.empty() && IsWellFormedUTF8(path) && path.find('\0') == path.npos;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The path without its trailing "/", except for the root.
std::string PlainPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string BundleFile(CFBundleRef bundle, std::string_view relative) {
  if (bundle == nullptr || bundle->URL() == nullptr) return std::string();
  std::string path = bundle->URL()->Path();
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(relative);
}

// The dictionary of an XML property list file of a bundle; false when there is no such regular
// file or it holds no dictionary.
bool ReadBundleDictionary(std::string const& path, AutoCFDictionary& dictionary) {
  // A bundle is outside input: only a regular file is opened (a FIFO there would block the
  // open, a device's driver act on it), and no more read than the reader takes.
  int const descriptor = OpenRegularFileForReading(path.c_str()).descriptor;
  if (descriptor < 0) return false;
  std::vector<unsigned char> bytes;
  bool const read = ReadAllBytes(descriptor, kMaximumPropertyListBytes, bytes);
  ::close(descriptor);
  if (!read) return false;
  try {
    AutoCFData data(new CFDataObject(std::move(bytes)));
    dictionary = DictionaryCreateFromXMLData(data, kCFPropertyListImmutable);
    return true;
  } catch (DictionaryCreateFromXMLDataFailed const&) {
    return false;
  }
}

// The languages whose localized information a bundle is asked for, the caller's first.
std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> languages;
  for (char const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view text(value);
    text = text.substr(0, text.find_first_of("_.@"));
    if (!text.empty() && text != "C" && text != "POSIX" && text.find('/') == text.npos)
      languages.emplace_back(text);
    break;
  }
  for (char const* fallback : {"en", "English", "Base"}) languages.emplace_back(fallback);
  return languages;
}

}  // namespace

AutoCFURL MakeURLFromFileSystemPath(CFStringRef path, CFURLPathStyle style, bool isDirectory) {
  if (path == nullptr || style != kCFURLPOSIXPathStyle || !IsPathText(path->Text())) {
    throw CFURLCreateWithFileSystemPathFailed();
  }
  std::string text = path->Text();
  if (text[0] != '/') {
    std::string folder = CurrentFolder();
    if (folder.empty()) throw CFURLCreateWithFileSystemPathFailed();
    text = PlainPath(folder) + (folder == "/" ? "" : "/") + text;
  }
  return MakeFileURL(std::move(text), isDirectory);
}

AutoCFURL MakeURLFromFileSystemPathRelativeToBase(CFStringRef path, CFURLPathStyle style, bool isDirectory,
                                                  CFURLRef base) {
  if (path == nullptr || style != kCFURLPOSIXPathStyle || !IsPathText(path->Text())) {
    throw CFURLCreateWithFileSystemPathRelativeToBaseFailed();
  }
  if (path->Text()[0] == '/') return MakeFileURL(path->Text(), isDirectory);
  if (base == nullptr || !base->IsFile()) throw CFURLCreateWithFileSystemPathRelativeToBaseFailed();
  // A base that is not a folder stands for the folder that holds it.
  std::string folder = base->Path();
  folder.erase(folder.rfind('/') + 1);
  return MakeFileURL(folder + path->Text(), isDirectory);
}

AutoCFURL CreateCopyDeletingLastPathComponent(CFURLRef url) {
  if (url == nullptr || !url->IsFile() || url->Path() == "/")
    throw CFURLCreateCopyDeletingLastPathComponentFailed();
  std::string path = PlainPath(url->Path());
  path.erase(path.rfind('/') + 1);
  return MakeFileURL(std::move(path), true);
}

AutoCFURL CreateCopyAppendingPathComponent(CFURLRef url, CFStringRef component, bool isDirectory) {
  if (url == nullptr || !url->IsFile() || component == nullptr || !IsPathText(component->Text())) {
    throw CFURLCreateCopyAppendingPathComponentFailed();
  }
  std::string path = url->Path();
  if (path.back() != '/') path += '/';
  return MakeFileURL(path + component->Text(), isDirectory);
}

AutoCFURL MakeURL(FSRef const& ref) {
  struct stat status {};
  if (!IsPathText(ref.path) || ref.path[0] != '/' || ::stat(ref.path.c_str(), &status) != 0) {
    throw CFURLCreateFromFSRefFailed();
  }
  return MakeFileURL(ref.path, S_ISDIR(status.st_mode));
}

AutoCFURL MakeURL(CFStringRef string) {
  if (string == nullptr) throw CFURLCreateWithStringFailed();
  std::string const& text = string->Text();
  auto const colon = text.find(':');
  if (colon == 0 || colon == text.npos) throw CFURLCreateWithStringFailed();
  for (std::size_t i = 0; i < colon; ++i) {
    char const c = static_cast<char>(text[i] | 0x20);
    bool const letter = c >= 'a' && c <= 'z';
    bool const other =
        (text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-' || text[i] == '.';
    if (!letter && (i == 0 || !other)) throw CFURLCreateWithStringFailed();
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto const c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) throw CFURLCreateWithStringFailed();
    if (c == '%' && (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)) {
      throw CFURLCreateWithStringFailed();
    }
  }
  std::string path;
  bool const isFile = text.compare(0, kFileScheme.size(), kFileScheme) == 0;
  if (isFile) {
    std::string_view rest = std::string_view(text).substr(kFileScheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') throw CFURLCreateWithStringFailed();
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
        i += 2;
      } else {
        path += rest[i];
      }
    }
    if (!IsPathText(path)) throw CFURLCreateWithStringFailed();
  }
  return AutoCFURL(new CFURLObject(Duplicate(string).release(), std::move(path), isFile));
}

FSRef MakeFSRef(CFURLRef url) {
  struct stat status {};
  if (url == nullptr || !url->IsFile() || ::stat(url->Path().c_str(), &status) != 0)
    throw CFURLGetFSRefFailed();
  return FSRef{PlainPath(url->Path())};
}

AutoCFData GetData(CFURLRef url) {
  if (url == nullptr || !url->IsFile()) throw CFURLGetDataFailed();
  int const descriptor = ::open(url->Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw CFURLGetDataFailed();
  std::vector<unsigned char> bytes;
  bool const read = ReadAllBytes(descriptor, std::numeric_limits<std::size_t>::max(), bytes);
  ::close(descriptor);
  if (!read) throw CFURLGetDataFailed();
  return AutoCFData(new CFDataObject(std::move(bytes)));
}

AutoCFString FileSystemPath(CFURLRef url, CFURLPathStyle style) {
  if (url == nullptr || !url->IsFile() || style != kCFURLPOSIXPathStyle)
    throw CFURLCopyFileSystemPathFailed();
  return MakeCFString(UTF8Ref(PlainPath(url->Path())));
}

AutoCFString CopyLastPathComponent(CFURLRef url) {
  if (url == nullptr) throw CFURLCopyLastPathComponentFailed();
  std::string const path = PlainPath(url->IsFile() ? url->Path() : url->Text()->Text());
  if (path == "/") return MakeCFString(UTF8Ref(path));
  return MakeCFString(UTF8Ref(path.substr(path.rfind('/') + 1)));
}

AutoCFBundle MakeBundle(FileLocation const& location) {
  location.Finish();
  std::string const path(AsStringView(location.Path()));
  struct stat status {};
  if (!IsPathText(path) || path[0] != '/' || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw CFBundleCreateFailed();
  }
  AutoCFURL url = MakeFileURL(path, true);
  return AutoCFBundle(new CFBundleObject(url.release()));
}

CFBundleRef MainBundle() {
  static CFBundleRef const bundle = [] {
    std::vector<char> buffer(4096);
    ssize_t const length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || std::size_t(length) >= buffer.size()) throw CFBundleGetMainBundleFailed();
    std::string folder(buffer.data(), std::size_t(length));
    folder.erase(folder.rfind('/'));
    // A program inside a bundle lives in "<bundle>/Contents/<platform folder>/".
    auto const contents = folder.rfind("/Contents/");
    if (contents != std::string::npos && folder.find('/', contents + 10) == std::string::npos)
      folder.erase(contents);
    if (folder.empty()) folder = '/';  // a one-letter literal draws a false -Wrestrict from g++ 12
    return MakeBundle(FileLocation(UTF8Ref(folder))).release();
  }();
  return bundle;
}

AutoCFURL BundleURL(CFBundleRef bundle) {
  if (bundle == nullptr || bundle->URL() == nullptr) throw CFBundleCopyBundleURLFailed();
  return Duplicate(bundle->URL());
}

AutoCFDictionary BundleGetInfoDictionary(CFBundleRef bundle) {
  AutoCFDictionary dictionary;
  if (!ReadBundleDictionary(BundleFile(bundle, "Contents/Info.plist"), dictionary)) {
    throw CFBundleGetInfoDictionaryFailed();
  }
  return dictionary;
}

AutoCFDictionary BundleGetLocalInfoDictionary(CFBundleRef bundle) {
  for (std::string const& language : PreferredLanguages()) {
    AutoCFDictionary dictionary;
    if (ReadBundleDictionary(
            BundleFile(bundle, "Contents/Resources/" + language + ".lproj/InfoPlist.strings"), dictionary)) {
      return dictionary;
    }
  }
  throw CFBundleGetLocalInfoDictionaryFailed();
}
