#include "Inspectors/Portable/FileSystem/FileContentInspectors.h"

#include <memory>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "Strings/CaseMapping.h"
#include "Strings/StringOperations.h"

char const* content::TypeName() { return "file content"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, content const& value) {
  return fingerprinter << value.File();
}

bool Contains(content const& value, inspector_string const& text) {
  UStringRef<UTF8> const needle = text.Ref();
  if (needle.empty()) return true;
  if (needle.SizeInBytes() > kContentSearchBufferSize) throw NoSuchObject();
  UStringRef<Binary8Bit> const needleBytes(needle.begin(), needle.end());
  std::vector<unsigned char> buffer(kContentSearchBufferSize);
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.File().Location(), value.Locked());
  // One text for every line, emptied and refilled in place: its room grows to the longest line
  // once, instead of an allocation per line.
  AutoUString<UTF8> line;
  for (FileLineLoop loop(Data(buffer.data(), buffer.data() + buffer.size()), opened->path, 0, opened->encoding,
                         false);
       loop.Unfinished(); ++loop) {
    unsigned char const* const begin = loop.Line().begin();
    unsigned char const* const end = loop.LineEnding().end();
    // ASCII text read as UTF-8 is its own conversion: it is searched where it lies.
    if (value.Mode() == content::AsStored && loop.IsUTF8() && IsASCIIText(begin, end)) {
      if (Contains(UStringRef<Binary8Bit>(begin, end), needleBytes)) return true;
      Check_For_Inspector_Interruption();
      continue;
    }
    UStringRef<IANANamedTextEncoding> const withBreak(begin, end, loop.Encoding());
    line.erase(0);
    loop.TranscodeAppend(UTF8(), withBreak, line);
    if (value.Mode() == content::LowerCase) line = ToLower(line.Ref());
    if (value.Mode() == content::UpperCase) line = ToUpper(line.Ref());
    UStringRef<UTF8> const haystack = line.Ref();
    if (Contains(UStringRef<Binary8Bit>(haystack.begin(), haystack.end()), needleBytes)) return true;
    Check_For_Inspector_Interruption();
  }
  return false;
}

namespace {

content content_of(file const& value) { return content(value, content::AsStored, false); }
content locked_content_of(file const& value) { return content(value, content::AsStored, true); }
content AsUppercase(content const& value) { return content(value.File(), content::UpperCase, value.Locked()); }
content AsLowercase(content const& value) { return content(value.File(), content::LowerCase, value.Locked()); }

// Any failure to read the byte (the file vanished, shrank, cannot be opened) gives no value.
integer byte_of(unsigned long long offset, file const& value) {
  if (offset >= value.Item().Length()) throw NoSuchObject();
  unsigned char byte = 0;
  try {
    std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), false);
    FileReader reader(opened->path, offset);
    reader >> Data(&byte, &byte + 1);
  } catch (FileError const&) {
    throw NoSuchObject();
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
  return integer(std::int64_t(byte));
}

// Registered in this order; unregistered in reverse at exit.
Type<content, Fingerprintable> const contentType;
RelationContains<content, inspector_string> const contentContains(DependsOnlyOnParameters);
Property<file, content> const contentOfFile("content", "contents", content_of, DependsOnlyOnParameters);
Cast<content, content> const contentAsUppercase("uppercase", AsUppercase, DependsOnlyOnParameters);
Cast<content, content> const contentAsLowercase("lowercase", AsLowercase, DependsOnlyOnParameters);
NumberedProperty<file, integer> const byteOfFile("byte", "bytes", byte_of, DependsOnlyOnParameters);
Property<file, content> const lockedContentOfFile("locked content", "locked contents", locked_content_of,
                                                  DependsOnlyOnParameters);

}  // namespace
