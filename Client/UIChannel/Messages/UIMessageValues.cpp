#include "Client/UIChannel/Messages/UIMessageValues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

std::string_view View(UIText const& text) { return AsStringView(text.Ref()); }

bool IsBase64(std::string_view text) {
  std::size_t padding = 0;
  for (char const c : text) {
    bool const alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '/';
    if (c == '=') {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return false;  // a letter after the padding, or a byte outside the alphabet
    }
  }
  return padding <= 2 && text.size() % 4 == 0;
}

// The Base64 of a file's bytes as the UI reads it: lines of 64 characters (48 bytes), each ended
// by a line feed, the last one too; a length that is a multiple of 48 ends with an empty line.
std::string Base64Lines(std::string const& bytes) {
  constexpr std::size_t kBytesALine = 48;
  std::string text;
  text.reserve((bytes.size() / kBytesALine + 1) * 65);
  for (std::size_t position = 0;; position += kBytesALine) {
    std::size_t const length = std::min(kBytesALine, bytes.size() - position);
    text += Base64Encode(ConstData(std::string_view(bytes).substr(position, length)));
    text += '\n';
    if (length < kBytesALine) return text;
  }
}

// The content without its line breaks: a file's content comes in lines, a text's in one piece.
std::string WithoutLineBreaks(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (char const c : text)
    if (c != '\n' && c != '\r') joined += c;
  return joined;
}

bool IsSafeName(std::string_view name, bool mayBeEmpty) {
  if (name.empty()) return mayBeEmpty;
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

int ProgressID::Compare(ProgressID const& a, ProgressID const& b) {
  if (a.id != b.id) return a.id < b.id ? -1 : 1;
  if (a.anyTry || b.anyTry) return 0;
  if (a.firstSorting != b.firstSorting) return a.firstSorting ? -1 : 1;
  if (a.tryCount != b.tryCount) return a.tryCount < b.tryCount ? -1 : 1;
  return 0;
}

bool operator==(ProgressID const& a, ProgressID const& b) {
  if (a.id != b.id) return false;
  if (a.anyTry || b.anyTry) return true;
  return a.tryCount == b.tryCount && a.firstSorting == b.firstSorting;
}

void XMLSave(XMLWriter& writer, ProgressID const& value) {
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "TryCount", value.tryCount);
}

void XMLLoad(XMLElement const& element, ProgressID& value) {
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "TryCount", value.tryCount);
}

FileTransfer::FileTransfer(std::string const& bytes, UIText name, UIText folder)
    : fileName(std::move(name)), subFolder(std::move(folder)), content(Base64Encode(ConstData(bytes))) {}

FileTransfer FileTransfer::FromFile(FileLocation const& location) {
  // A page larger than this could not travel: a document of the channel holds at most 64 MiB,
  // and Base64 makes the bytes a third longer.
  constexpr std::uint64_t kLargestFile = 32ull * 1024 * 1024;
  std::string const bytes = ReadRegularFileIntoRawString(location, kLargestFile);
  FileTransfer transfer;
  transfer.fileName = UIText(location.Name().Ref());
  transfer.content = Base64Lines(bytes);
  return transfer;
}

std::vector<unsigned char> FileTransfer::Decode() const {
  std::string const joined = WithoutLineBreaks(content);
  if (!IsBase64(joined)) throw InvalidTransferContent();
  return Base64Decode(ConstData(joined));
}

void FileTransfer::WriteToFile(std::string const& baseFolder) const {
  if (!IsSafeName(View(fileName), false) || !IsSafeName(View(subFolder), true)) throw UnsafeTransferName();
  std::vector<unsigned char> const bytes = Decode();
  std::string folder = baseFolder;
  if (!subFolder.empty()) {
    folder += "/";
    folder += View(subFolder);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw FileTransferWriteError(errno);
  }
  std::string const path = folder + "/" + std::string(View(fileName));
  int const error =
      ReplaceFileContents(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()), 0644);
  if (error != 0) throw FileTransferWriteError(error);
}

void XMLSave(XMLWriter& writer, FileTransfer const& value) {
  XMLSave(writer, "FileName", value.fileName);
  XMLSave(writer, "SubFolder", value.subFolder);
  // Base64 never needs escaping; written as plain character data.
  writer.BeginElement("Content").WriteString(UTF8Ref(value.content)).EndElement();
}

void XMLLoad(XMLElement const& element, FileTransfer& value) {
  XMLLoad(element, "FileName", value.fileName);
  XMLLoad(element, "SubFolder", value.subFolder);
  for (XMLElement const& child : element.Children())
    if (AsStringView(child.Name()) == "Content") value.content = std::string(AsStringView(child.GetValue()));
}

void XMLSave(XMLWriter& writer, ActionTags const& value) { XMLSaveContainer(writer, "Tag", value.tags); }

void XMLLoad(XMLElement const& element, ActionTags& value) {
  value.tags.clear();
  XMLLoad(element, "Tag", value.tags);
}

void XMLSave(XMLWriter& writer, RemoveRequest const& value) {
  static char const* const kTypes[] = {"Action", "Offer", "Message", "All"};
  if (value.type <= RemoveRequest::kAll) XMLSave(writer, "RemoveType", std::string(kTypes[value.type]));
  XMLSave(writer, "ID", value.id);
  XMLSave(writer, "Deleted", value.deleted);
}

void XMLLoad(XMLElement const& element, RemoveRequest& value) {
  std::string type;
  XMLLoad(element, "RemoveType", type);
  static char const* const kTypes[] = {"Action", "Offer", "Message", "All"};
  for (std::uint32_t at = 0; at < 4; ++at)
    if (type == kTypes[at]) {
      value.type = at;
      break;
    }
  XMLLoad(element, "ID", value.id);
  XMLLoad(element, "Deleted", value.deleted);
}
