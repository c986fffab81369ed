#pragma once
// html_attribute_list: the language's "html attribute list", the attributes of one element as
// text (name="value" pairs separated by single spaces), built by "attr list" from (name, value)
// pairs and consumed by "html tag". Values are escaped; names are written as they are, so a name
// that could end the attribute, the tag or the quoting (", ', <, >, =, or a control byte)
// leaves the whole list without value: names may come from machine data, and markup built from
// them is shown in the UI's web view.
//
// A list owns its text, so it stays valid wherever the value is kept.

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

class html_attribute_list {
 public:
  html_attribute_list() = default;
  explicit html_attribute_list(inspector_string const& text) : m_text(text) {}

  ConstData Bytes() const { return m_text.Bytes(); }

  // "html attribute list".
  static char const* TypeName();

 private:
  inspector_string m_text;
};

// Whether a name may be written into markup unchecked: no double or single quote, no less-than,
// greater-than or equals sign, no control byte. Spaces are allowed.
bool IsSafeMarkupName(ConstData name);
