/*
 * Builds the text of an attribute list from name and value pairs, one pair per Collect call.
 * Initialize clears the state, Collect appends to a shared byte buffer, and FirstFinal turns the
 * buffer into the result. A refused name sets a flag that outlasts the remaining pairs and makes
 * FirstFinal throw.
 */
#include "Inspectors/Portable/Html/HTMLAttributeList.h"

#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Html/HTMLEscaping.h"

char const* html_attribute_list::TypeName() { return "html attribute list"; }

bool IsSafeMarkupName(ConstData name) {
  // The bytes are unsigned, so those of multibyte UTF-8 letters, 0x80 and up, pass both tests.
  for (unsigned char const byte : name) {
    if (byte < 0x20 || byte == 0x7F) return false;
    switch (byte) {
      case '"':
      case '\'':
      case '<':
      case '>':
      case '=':
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

using NameAndValue = InspectorTuple2<inspector_string, inspector_string>;

class html_attribute_list_maker {
 public:
  // Resets the flags too: a leftover m_unsafe would refuse the next list, and a leftover m_started
  // would begin it with a space.
  void Initialize() {
    m_bytes = AutoUString<UTF8>();
    m_started = false;
    m_unsafe = false;
  }

  void Collect(Of, NameAndValue const& pair) {
    inspector_string const& name = pair.First();
    if (!IsSafeMarkupName(name.Bytes())) m_unsafe = true;
    // Tests the flag rather than this name alone, so pairs after a refused one are skipped as
    // well.
    if (m_unsafe) return;
    // The space goes before every pair but the first: (a, 1) and (b, 2) give a="1" b="2" with none
    // at either end.
    if (m_started) AppendToValue(m_bytes, " "_cd);
    m_started = true;
    AppendToValue(m_bytes, name.Bytes());
    AppendToValue(m_bytes, "=\""_cd);
    // Escaping turns a double quote in the value into an entity, so it cannot close the quotes
    // written around it.
    AppendEscapedHTML(m_bytes, pair.Second().Bytes());
    AppendToValue(m_bytes, "\""_cd);
  }

  html_attribute_list FirstFinal() {
    // Pairs gathered before the refused name are still in the buffer; throwing here keeps that
    // partial text from becoming a value. With no pairs at all the result is an empty list, not an
    // error.
    if (m_unsafe) throw NoSuchObject();
    return html_attribute_list(inspector_string(m_bytes));
  }
  // One collection yields a single list, so asking for another finds nothing.
  html_attribute_list NextFinal() { throw NoSuchObject(); }

 private:
  AutoUString<UTF8> m_bytes;
  bool m_started = false;
  // A name could inject markup: the list has no value.
  bool m_unsafe = false;
};

using Maker = html_attribute_list_maker;

// Registered in this order; unregistered in reverse at exit.
Type<html_attribute_list, NotFingerprintable> const attributeListType;
AggregatePropertyOfObject<Maker, html_attribute_list, NameAndValue> const attrList(
    "attr list", "attr lists", &Maker::Initialize, &Maker::Collect, &Maker::FirstFinal, &Maker::NextFinal,
    DependsOnlyOnParameters);

}  // namespace
