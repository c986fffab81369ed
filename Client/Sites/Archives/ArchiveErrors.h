#pragma once
// The ways an archive from a relay can be refused. Archives arrive unsigned, possibly over plain
// HTTP, so every one of these is a malformed or hostile input, never a local fault: all are
// format errors, which the gather reports as a failed synchronisation step and then fetches the
// content file by file.

#include "Core/Exceptions/Exceptions.h"

// A record's marker byte is neither "_" nor, in a full-site archive, "1".
class ArchiveMarkerNotRecognized : public FormatError {};
// A record gives no modification time.
class ArchiveRecordWithoutTime : public FormatError {};
// A command of a difference entry names no count length of 1 to 4 or an unknown kind.
class DifferenceCommandNotRecognized : public FormatError {};
// A command of a difference entry counts 2^31 bytes or more.
class DifferenceCountTooLarge : public FormatError {};
// A command of a difference entry runs past the entry's data.
class DifferenceCommandPastEntryEnd : public FormatError {};
// The archive holds more records than its limits allow.
class ArchiveHasTooManyRecords : public FormatError {};
// The archive expands to more bytes than its limits allow for its compressed size.
class ArchiveExpandsTooFar : public FormatError {};
// A difference entry rebuilds its file longer than the file list says the file is.
class ArchiveFileLongerThanListed : public FormatError {};
