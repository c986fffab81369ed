#pragma once
// Typed values as XML element text and back: the wire form of every field of the UI channel's
// messages, and the XML Schema forms of durations, dates, times of day and instants.
//
// XMLSave (writer, value) writes the content of the open element; XMLSave (writer, name, value)
// writes a named child. XMLLoad (element, value) reads the element's own text; XMLLoad
// (element, name, value) reads every child of that name in order, so the last wins, and leaves
// the value alone when there is none.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Calendar.h"
#include "Core/ExceptionPL.h"
#include "Core/NullOr.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Formats/XML/XMLElement.h"
#include "Formats/XML/XMLWriter.h"

class InvalidDateTimeNegativeYear : public DebuggableException {};
class InvalidDateTimeString : public DebuggableException {};

// Content level.
void XMLSave(XMLWriter& writer, bool value);
void XMLSave(XMLWriter& writer, std::uint16_t value);
void XMLSave(XMLWriter& writer, std::uint32_t value);
void XMLSave(XMLWriter& writer, unsigned long long value);
void XMLSave(XMLWriter& writer, unsigned long value);
void XMLSave(XMLWriter& writer, long long value);
// CDATA when the text holds "<", "&" or ">" and no "]]>", escaped otherwise.
void XMLSave(XMLWriter& writer, UStringRef<UTF8> const& value);
void XMLSave(XMLWriter& writer, AutoUString<UTF8> const& value);
void XMLSave(XMLWriter& writer, SharedUString<UTF8> const& value);
void XMLSave(XMLWriter& writer, CopiedUString<UTF8> const& value);
// Local 8-bit text.
void XMLSave(XMLWriter& writer, std::string const& value);
void XMLSave(XMLWriter& writer, FileLocation const& value);
void XMLSave(XMLWriter& writer, FileName const& value);
void XMLSave(XMLWriter& writer, TimeInterval value);
void XMLSave(XMLWriter& writer, DateRecord const& value);
void XMLSave(XMLWriter& writer, TimeObject const& value);
void XMLSave(XMLWriter& writer, Instant value);

// "0" and "false" are false; every other text is true ("FALSE" included), as peers expect.
void XMLLoad(XMLElement const& element, bool& value);
void XMLLoad(XMLElement const& element, std::uint16_t& value);
void XMLLoad(XMLElement const& element, std::uint32_t& value);
void XMLLoad(XMLElement const& element, unsigned long long& value);
void XMLLoad(XMLElement const& element, unsigned long& value);
void XMLLoad(XMLElement const& element, long long& value);
void XMLLoad(XMLElement const& element, AutoUString<UTF8>& value);
void XMLLoad(XMLElement const& element, SharedUString<UTF8>& value);
void XMLLoad(XMLElement const& element, CopiedUString<UTF8>& value);
void XMLLoad(XMLElement const& element, std::string& value);
void XMLLoad(XMLElement const& element, FileLocation& value);
void XMLLoad(XMLElement const& element, FileName& value);
void XMLLoad(XMLElement const& element, TimeInterval& value);
void XMLLoad(XMLElement const& element, DateRecord& value);
void XMLLoad(XMLElement const& element, TimeObject& value);
void XMLLoad(XMLElement const& element, Instant& value);

// Named-child level.
template <typename T>
void XMLSave(XMLWriter& writer, char const* name, T const& value) {
  writer.BeginElement(name);
  XMLSave(writer, value);
  writer.EndElement();
}

template <typename T>
void XMLSerialize(XMLWriter& writer, char const* name, T const& value) {
  XMLSave(writer, name, value);
}

template <typename T>
void XMLLoad(XMLElement const& element, char const* name, T& value) {
  UStringRef<UTF8> const wanted = UTF8Ref(name);
  for (XMLElement const& child : element.Children()) {
    if (AsStringView(child.Name()) == AsStringView(wanted)) XMLLoad(child, value);
  }
}

// Optional values: nothing is written for null; loading gives null without such a child.
template <typename T>
void XMLSerialize(XMLWriter& writer, char const* name, NullOr<T> const& value) {
  if (!value.IsNull()) XMLSave(writer, name, *value);
}

template <typename T>
void XMLSerialize(XMLElement const& element, char const* name, NullOr<T>& value) {
  if (!element.HasChildElement(UTF8Ref(name))) {
    value = NullOr<T>();
    return;
  }
  T loaded{};
  if (!value.IsNull()) loaded = *value;
  XMLLoad(element, name, loaded);
  value = NullOr<T>(loaded);
}

template <typename T>
void XMLSerialize(XMLElement const& element, char const* name, T& value) {
  XMLLoad(element, name, value);
}

// One named child per item.
template <typename Container>
void XMLSaveContainer(XMLWriter& writer, char const* name, Container const& items) {
  for (auto const& item : items) XMLSave(writer, name, item);
}

void XMLSerialize(XMLWriter& writer, char const* name, std::vector<CopiedUString<UTF8>> const& items);

// Appends one item per matching child to what the vector holds.
template <typename T>
void XMLLoad(XMLElement const& element, char const* name, std::vector<T>& items) {
  UStringRef<UTF8> const wanted = UTF8Ref(name);
  for (XMLElement const& child : element.Children()) {
    if (AsStringView(child.Name()) != AsStringView(wanted)) continue;
    T item{};
    XMLLoad(child, item);
    items.push_back(std::move(item));
  }
}

// Attributes.
void XMLSaveAttribute(XMLWriter& writer, char const* name, bool value);
void XMLSaveAttribute(XMLWriter& writer, char const* name, UStringRef<UTF8> const& value);
void XMLSaveAttribute(XMLWriter& writer, char const* name, AutoUString<UTF8> const& value);
void XMLSaveAttribute(XMLWriter& writer, char const* name, SharedUString<UTF8> const& value);
void XMLSaveAttribute(XMLWriter& writer, char const* name, CopiedUString<UTF8> const& value);
// False when absent.
void XMLLoadAttribute(XMLElement const& element, char const* name, bool& value);
// These throw NoSuchAttribute when absent.
void XMLLoadAttribute(XMLElement const& element, char const* name, AutoUString<UTF8>& value);
void XMLLoadAttribute(XMLElement const& element, char const* name, SharedUString<UTF8>& value);
void XMLLoadAttribute(XMLElement const& element, char const* name, CopiedUString<UTF8>& value);

// XML Schema forms.
AutoUString<UTF8> TimeIntervalToXMLDuration(TimeInterval interval);
// Throws ExceptionPL with a message that names the cause.
TimeInterval XMLDurationToTimeInterval(UStringRef<UTF8> const& text);
AutoUString<UTF8> DateRecordToXMLDate(DateRecord const& date);
// Throws InvalidDateTimeString for a text shorter than ten bytes.
DateRecord XMLDateToDateRecord(UStringRef<UTF8> const& text);
AutoUString<UTF8> TimeOfDayToXMLTime(TimeOfDay const& time);
// In the machine's zone.
AutoUString<UTF8> InstantToXMLDateTime(Instant instant);
AutoUString<UTF8> InstantToXMLDateTime(Instant instant, TimeZone zone);
// Throws InvalidDateTimeNegativeYear or InvalidDateTimeString. A text without a zone is read in
// the machine's zone (or the given one).
Instant XMLDateTimeToInstant(UStringRef<UTF8> const& text);
Instant XMLDateTimeToInstant(UStringRef<UTF8> const& text, TimeZone localZone);
