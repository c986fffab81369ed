#pragma once
// Unpacks an archive stream (see ArchiveWriter.h), as it is or inside the compressed container,
// into a destination folder. Names are resolved under the destination and can never leave it:
// "\" separates like "/", "." is dropped, ".." never rises above the destination, and nothing
// is written through a symbolic link inside it. An archive ends at its end marker; what follows
// is ignored.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

class DataReader;
class FileLocation;

// An entry that names no item below the destination ("", ".", ".." as a file).
class ArchiveEntryNamesNothing : public FormatError {};
// A folder entry with content bytes.
class ArchiveFolderWithContent : public FormatError {};
// A name that is not UTF-8 (the local code page here is UTF-8).
class ArchiveNameNotUTF8 : public FormatError {};

// `limit`: the most bytes a compressed archive may expand to (UntrustedByteLimitExceeded past
// it); 0 sets none. An uncompressed stream is as long as its source. Format errors are
// FormatError; a stream that stops inside an entry fails with the source's end-of-data error,
// and what was unpacked until then stays.
void ReadArchive(FileLocation const& archive, FileLocation const& destination, std::uint64_t limit);
void ReadArchive(DataReader& source, FileLocation const& destination, std::uint64_t limit);
