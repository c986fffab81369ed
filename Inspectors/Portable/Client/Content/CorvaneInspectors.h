#pragma once
// "corvane": one content message of a subscribed site as content sees it, a copy of the record
// the agent filled for it; "corvane_header" one field of its header. Actions are corvanes with
// more fields and read their headers with the same iteration.
//
// A message's relevance may not be read while a relevance expression is being evaluated: the
// order in which messages are evaluated would then decide the answer.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"

class inspector_string;

class corvane {
 public:
  explicit corvane(InspectorCorvaneData const& data) : m_data(data) {}

  InspectorCorvaneData const& Data() const { return m_data; }

  // "corvane".
  static char const* TypeName();

 private:
  InspectorCorvaneData m_data;
};

// A header field. It keeps its own copy of the name and value, so a value taken out of its
// iteration stays valid.
class corvane_header {
 public:
  corvane_header(ConstData name, ConstData value) : m_name(name.AsStringView()), m_value(value.AsStringView()) {}

  std::string const& Name() const { return m_name; }
  std::string const& Value() const { return m_value; }

  // "corvane_header".
  static char const* TypeName();

 private:
  std::string m_name;
  std::string m_value;
};

// The header fields of one message: the header section is read once into a buffer the
// iteration owns and parsed from where the last field ended. A named iteration yields the
// fields of that name, letter case aside, reporting the name as the index spells it; an empty
// name yields every field under its own name.
class CorvaneHeaderIteration {
 public:
  corvane_header First(InspectorCorvaneData const& record, ConstData name);
  corvane_header Next();

 private:
  InspectorCorvaneData m_record;
  std::unique_ptr<unsigned char[]> m_buffer;
  std::string m_name;
  ConstData m_cursor;
};

// Throws CannotEvaluateNow when the record was obtained while a relevance expression was being
// evaluated.
bool RelevanceOf(InspectorCorvaneData const& record);
