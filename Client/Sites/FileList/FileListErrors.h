#pragma once
// The failures of reading and building site file lists that belong to the list format.

#include "Core/Exceptions/Exceptions.h"

// The message that should carry a list is neither a signed message nor a list body.
class NotAFileList : public DebuggableException {};

// A digest-info value ("sha256,...") that is not exactly an algorithm name and a digest.
class BadHashInfo : public DebuggableException {};

// An item was asked for for change past the end of a list.
class IndexError : public DebuggableException {};

// A header value without a fixed field of its own (relevance, epoch, display name, application
// folder, kept file sets) or the number of kept file sets grew beyond what any list needs.
class FileListValueTooLarge : public DebuggableException {};

// Signed wrappings or combined containers nested deeper than any producer makes them.
class FileListNestingTooDeep : public DebuggableException {};
