#pragma once
// Property lists as XML text, read and written.
//
// The reader takes outside input: it expands only the five predefined entities and character
// references (never an entity a document declares), refuses data larger than
// kMaximumPropertyListBytes and nesting deeper than kMaximumPropertyListDepth, and reports the
// first fault with its line.

#include <cstddef>
#include <string>

#include "Platform/CFOwners.h"

inline constexpr std::size_t kMaximumPropertyListBytes = std::size_t(8) << 20;
inline constexpr std::size_t kMaximumPropertyListDepth = 256;

// How far parsed values may be changed afterwards. This layer's values never change once
// made, so every option reads the same; the argument stays for callers that pass one.
using CFOptionFlags = unsigned long;
inline constexpr CFOptionFlags kCFPropertyListImmutable = 0;

// Any property list, XML or binary (Platform/PropertyListBinary.h);
// CFPropertyListCreateFromXMLDataFailed with the parser's description.
AutoCFPropertyList CreatePropertyListFromXML(CFDataRef data, CFOptionFlags options);
// The same, but the result must be a dictionary (an array): DictionaryCreateFromXMLDataFailed
// (ArrayCreateFromXMLDataFailed) for any fault.
AutoCFDictionary DictionaryCreateFromXMLData(CFDataRef data, CFOptionFlags options);
AutoCFArray ArrayCreateFromXMLData(CFDataRef data, CFOptionFlags options);

// The value as an XML property list in UTF-8. Dates are written to the second; reals in the
// shortest text that reads back as the same double.
std::string MakePropertyListXMLText(CFTypeRef value);
AutoCFData CreateXMLDataFromPropertyList(CFTypeRef value);
