#include "Files/FileStrings.h"

#include "Core/StringFamily/LocalCodePage.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"
#include "Strings/CharacterSet.h"
#include "Strings/TextReceivers.h"

namespace {

// Chunk boundaries fall anywhere inside characters: the text is converted only once it is whole.
constexpr std::size_t kWholeFileChunk = 65568;

struct ByteOrderMark {
  ConstData mark;
  char const* encoding;
};

// In the order they are tested: the UTF-32LE mark begins with the UTF-16LE one.
ByteOrderMark const kByteOrderMarks[] = {
    {ConstData("\xEF\xBB\xBF", 3), "UTF-8"},
    {ConstData("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
    {ConstData("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
    {ConstData("\xFF\xFE", 2), "UTF-16LE"},
    {ConstData("\xFE\xFF", 2), "UTF-16BE"},
};

void WriteAndClose(ConstData bytes, FileWritingPath& path) {
  FileWriter writer(path, 0);
  writer << bytes;
  path.Close();
}

void ReplaceFile(ConstData bytes, FileLocation const& location) {
  FileWritingPath path(location, FileWritingPath::OpenNewFileOrAsNewFile());
  WriteAndClose(bytes, path);
}

// The whole of an open file, refused beyond the maximum before anything is read; closes it.
std::string ReadOpenFile(FileReadingPath& path, std::uint64_t maximumLength) {
  std::uint64_t const length = path.Length();
  if (length > maximumLength) throw FileTooLargeToRead();
  std::string bytes;
  bytes.reserve(length);
  unsigned char storage[kWholeFileChunk];
  for (FileReadingLoop loop(Data(storage, sizeof storage), path, 0, length); loop.Unfinished(); ++loop) {
    bytes.append(loop.Chunk().AsStringView());
  }
  path.Close();
  return bytes;
}

}  // namespace

BomEaten BomEater(ConstData bytes, IANANamedTextEncoding const& encoding) {
  for (ByteOrderMark const& bom : kByteOrderMarks) {
    if (bytes.StartsWith(bom.mark)) return BomEaten{IANANamedTextEncoding(bom.encoding), bytes.From(bom.mark.size())};
  }
  return BomEaten{encoding, bytes};
}

AutoUString<UTF8> ReadFileIntoUString(FileLocation const& location, IANANamedTextEncoding const& encoding) {
  FileReadingPath path(location);
  std::uint64_t const length = path.Length();
  if (length == 0) return AutoUString<UTF8>();

  UStringBuilder<IANANamedTextEncoding> builder(length);
  unsigned char storage[kWholeFileChunk];
  bool first = true;
  for (FileReadingLoop loop(Data(storage, sizeof storage), path, 0, length); loop.Unfinished(); ++loop) {
    ConstData chunk = loop.Chunk();
    if (first) {
      BomEaten const eaten = BomEater(chunk, encoding);
      builder.Start(eaten.encoding);
      chunk = eaten.text;
      first = false;
    }
    builder.Receive(ConstArrayOf<unsigned char>(chunk.begin(), chunk.end()));
  }
  path.Close();
  AutoUString<IANANamedTextEncoding> const text = builder.Release();
  return Transcoder<UTF8, IANANamedTextEncoding>()(text.Ref(), CharacterSet::SubstituteInvalidCharacters);
}

std::string ReadFileIntoString(FileLocation const& location, IANANamedTextEncoding const& encoding) {
  AutoUString<Local8Bit> const local = LocalFromUTF8(ReadFileIntoUString(location, encoding).Ref());
  return std::string(local.begin(), local.end());
}

std::string ReadFileIntoRawString(FileLocation const& location) {
  return ReadFileIntoRawString(location, UINT64_MAX);
}

std::string ReadFileIntoRawString(FileLocation const& location, std::uint64_t maximumLength) {
  FileReadingPath path(location);
  return ReadOpenFile(path, maximumLength);
}

std::string ReadRegularFileIntoRawString(FileLocation const& location, std::uint64_t maximumLength) {
  FileReadingPath path;
  path.OpenRegularFile(location);
  return ReadOpenFile(path, maximumLength);
}

void WriteConstDataToFile(ConstData bytes, FileLocation const& location) { ReplaceFile(bytes, location); }

void WriteStringToFile(std::string const& bytes, FileLocation const& location) {
  ReplaceFile(ConstData(std::string_view(bytes)), location);
}

void WriteUStringToFile(UStringRef<UTF8> const& text, FileLocation const& location) {
  ReplaceFile(ConstData(text), location);
}

void WriteLStringToFile(UStringRef<Local8Bit> const& text, FileLocation const& location) {
  ReplaceFile(ConstData(text), location);
}

void WriteNStringToFile(UStringRef<IANANamedTextEncoding> const& text, FileLocation const& location) {
  ReplaceFile(ConstData(text), location);
}

void WriteConstDataToFilePath(ConstData bytes, FileWritingPath& path) { WriteAndClose(bytes, path); }

void WriteStringToFilePath(std::string const& bytes, FileWritingPath& path) {
  WriteAndClose(ConstData(std::string_view(bytes)), path);
}

void WriteUStringToFilePath(UStringRef<UTF8> const& text, FileWritingPath& path) {
  WriteAndClose(ConstData(text), path);
}

void WriteLStringToFilePath(UStringRef<Local8Bit> const& text, FileWritingPath& path) {
  WriteAndClose(ConstData(text), path);
}

void WriteNStringToFilePath(UStringRef<IANANamedTextEncoding> const& text, FileWritingPath& path) {
  WriteAndClose(ConstData(text), path);
}
