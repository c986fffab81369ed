#pragma once
// Whole files as bytes or text, and whole texts written as files.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

class FileLocation;
class FileWritingPath;

// The encoding a byte-order mark at the start of the bytes announces, and the bytes after it;
// without a mark, the given encoding and all the bytes. The four-byte UTF-32LE mark is tested
// before the UTF-16LE mark it begins with.
struct BomEaten {
  IANANamedTextEncoding encoding;
  ConstData text;
};
BomEaten BomEater(ConstData bytes, IANANamedTextEncoding const& encoding);

// The whole file as UTF-8: read in the encoding its byte-order mark names, else in the given
// one; characters that cannot be converted become substitutes. An empty file gives empty text.
AutoUString<UTF8> ReadFileIntoUString(FileLocation const& location, IANANamedTextEncoding const& encoding);
// The same text in the local 8-bit encoding.
std::string ReadFileIntoString(FileLocation const& location, IANANamedTextEncoding const& encoding);
// The file's bytes.
std::string ReadFileIntoRawString(FileLocation const& location);
// The same for files whose contents are outside input: a file longer than the maximum is
// refused with FileTooLargeToRead before anything is read or reserved.
class FileTooLargeToRead : public DebuggableException {};
std::string ReadFileIntoRawString(FileLocation const& location, std::uint64_t maximumLength);
// The same for a file that users name or place: only a regular file is read. Anything else at
// the location, also behind a symbolic link (a FIFO, a device, a folder), throws NotAFileError
// without being opened (see OpenRegularFileForReading in FileIO.h).
std::string ReadRegularFileIntoRawString(FileLocation const& location, std::uint64_t maximumLength);

// Each replaces the file at the location (OpenNewOrAsNew) with the bytes and closes it. Texts
// are written as their bytes, without conversion.
void WriteConstDataToFile(ConstData bytes, FileLocation const& location);
void WriteStringToFile(std::string const& bytes, FileLocation const& location);
void WriteUStringToFile(UStringRef<UTF8> const& text, FileLocation const& location);
void WriteLStringToFile(UStringRef<Local8Bit> const& text, FileLocation const& location);
void WriteNStringToFile(UStringRef<IANANamedTextEncoding> const& text, FileLocation const& location);

// Each writes the bytes at offset 0 of the open path and closes it. Nothing is truncated: bytes
// of the file beyond those written stay.
void WriteConstDataToFilePath(ConstData bytes, FileWritingPath& path);
void WriteStringToFilePath(std::string const& bytes, FileWritingPath& path);
void WriteUStringToFilePath(UStringRef<UTF8> const& text, FileWritingPath& path);
void WriteLStringToFilePath(UStringRef<Local8Bit> const& text, FileWritingPath& path);
void WriteNStringToFilePath(UStringRef<IANANamedTextEncoding> const& text, FileWritingPath& path);
