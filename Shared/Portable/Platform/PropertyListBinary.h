#pragma once
// Property lists in the binary form ("bplist00"): a header, the objects, a table of their
// offsets and a 32-byte trailer naming the sizes of offsets and references, the number of
// objects, the top object and where the table starts.
//
// The reader takes outside input. It refuses data larger than kMaximumPropertyListBytes,
// nesting deeper than kMaximumPropertyListDepth, offsets, references and counts that point
// outside the data or the table, an object that contains itself, and lists whose shared
// objects would unfold into more than kMaximumBinaryPropertyListObjects values (so that a
// small file cannot become an enormous value for whoever walks or writes it out). An object
// referred to twice is made once and shared.

#include <cstddef>
#include <string_view>
#include <vector>

#include "Platform/CFOwners.h"

inline constexpr std::string_view kBinaryPropertyListMagic = "bplist00";
inline constexpr std::size_t kMaximumBinaryPropertyListObjects = std::size_t(8) << 20;

// Whether the data starts as a binary property list does.
bool IsBinaryPropertyList(CFDataRef data);

// The value; CFPropertyListCreateFromXMLDataFailed with a description of the first fault.
AutoCFPropertyList CreatePropertyListFromBinary(CFDataRef data);

// The value in the binary form, each object written once per place it stands.
// CFPropertyListCreateXMLDataFailed for a value that a property list cannot hold.
std::vector<unsigned char> MakePropertyListBinaryBytes(CFTypeRef value);
