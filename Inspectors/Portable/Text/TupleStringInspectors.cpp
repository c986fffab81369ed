#include "Inspectors/Portable/Text/TupleStringInspectors.h"

#include <optional>
#include <string>

#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/ValueSize.h"

char const* tuple_item::TypeName() { return "tuple item"; }

namespace {

inspector_string StringOfData(ConstData text) {
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

}  // namespace

inspector_string StringOf(tuple_item const& item) { return item.String(); }

integer IndexOf(tuple_item const& item) { return integer(item.Index()); }

inspector_string TupleStringItem(integer const& n, Of, inspector_string const& text) {
  ConstData const whole = text.Bytes();
  try {
    TupleStringIterator const end = TupleStringEnd(whole);
    TupleStringIterator item = TupleStringBegin(whole);
    for (std::int64_t k = 0; !(item == end) && k < n.Value(); ++k) ++item;
    if (item == end) throw NoSuchObject();
    return StringOfData(item.Member());
  } catch (BadTupleString const&) {
    throw NoSuchObject();
  } catch (MismatchedParentheses const&) {
    throw NoSuchObject();
  }
}

namespace {

// Walks the items of one string; a malformed text ends the list where it goes wrong. The ranges
// point into the walk's own copy of the string.
class TupleItemWalk {
 public:
  void Start(Of, inspector_string const& text) {
    m_index = 0;
    m_done = false;
    m_text = text;
    try {
      m_item.emplace(TupleStringBegin(m_text.Bytes()));
      m_end.emplace(TupleStringEnd(m_text.Bytes()));
      m_done = *m_item == *m_end;
    } catch (BadTupleString const&) {
      m_done = true;
    } catch (MismatchedParentheses const&) {
      m_done = true;
    }
  }
  bool Finished() const { return m_done; }

 protected:
  // The current item's text, moving to the next.
  ConstData Take() {
    if (m_done) throw NoSuchObject();
    ConstData const member = m_item->Member();
    ++m_index;
    try {
      ++*m_item;
      m_done = *m_item == *m_end;
    } catch (BadTupleString const&) {
      m_done = true;
    } catch (MismatchedParentheses const&) {
      m_done = true;
    }
    return member;
  }
  std::int64_t m_index = 0;

 private:
  bool m_done = true;
  inspector_string m_text;
  std::optional<TupleStringIterator> m_item;
  std::optional<TupleStringIterator> m_end;
};

class TupleItemIterator : public TupleItemWalk {
 public:
  tuple_item Next(Of, inspector_string const&) {
    std::int64_t const index = m_index;
    return tuple_item(index, StringOfData(Take()));
  }
};

class TupleStringItemIterator : public TupleItemWalk {
 public:
  inspector_string Next(Of, inspector_string const&) { return StringOfData(Take()); }
};

// Items that hold a comma anywhere are wrapped, so the text splits back into the same items
// wherever the comma stands. The text is checked against the value bound before each item.
class tuple_string_concatenation {
 public:
  void Initialize() {
    m_text.clear();
    m_added = false;
    m_reported = false;
  }
  void Aggregate(Of, inspector_string const& item) {
    std::string_view const text(reinterpret_cast<char const*>(item.BeginByte()), item.SizeInBytes());
    bool const wrap = text.find(',') != std::string_view::npos;
    (void)CheckedJoinedSize({m_text.size(), m_added ? 2u : 0u, wrap ? 4u : 0u, text.size()});
    if (m_added) m_text += ", ";
    if (wrap) {
      m_text += "( ";
      m_text += text;
      m_text += " )";
    } else {
      m_text += text;
    }
    m_added = true;
  }
  inspector_string First() {
    if (m_reported) throw NoSuchObject();
    m_reported = true;
    return inspector_string(UTF8Ref(m_text));
  }
  inspector_string Next() { throw NoSuchObject(); }

 private:
  std::string m_text;
  bool m_added = false;
  bool m_reported = false;
};

// Registered in this order; unregistered in reverse at exit.
Type<tuple_item, NotFingerprintable> const tupleItemType;
IteratedPropertyOfObject<TupleItemIterator, tuple_item, inspector_string> const tupleItemsOfString(
    "tuple item", "tuple items", &TupleItemIterator::Start, &TupleItemIterator::Finished,
    &TupleItemIterator::Next, &TupleItemIterator::Next, DependsOnlyOnParameters);
Property<tuple_item, inspector_string> const stringOfTupleItem("string", "strings", StringOf,
                                                               DependsOnlyOnParameters);
Property<tuple_item, integer> const indexOfTupleItem("index", "indexes", IndexOf, DependsOnlyOnParameters);
PropertyByIndexOfObject<inspector_string, integer, inspector_string> const tupleStringItemOfString(
    "tuple string item", "tuple string items", TupleStringItem, DependsOnlyOnParameters);
IteratedPropertyOfObject<TupleStringItemIterator, inspector_string, inspector_string> const
    tupleStringItemsOfString("tuple string item", "tuple string items", &TupleStringItemIterator::Start,
                             &TupleStringItemIterator::Finished, &TupleStringItemIterator::Next,
                             &TupleStringItemIterator::Next, DependsOnlyOnParameters);
AggregatePropertyOfObject<tuple_string_concatenation, inspector_string, inspector_string> const
    tupleStringOfStrings("tuple string", "tuple strings", &tuple_string_concatenation::Initialize,
                         &tuple_string_concatenation::Aggregate, &tuple_string_concatenation::First,
                         &tuple_string_concatenation::Next, DependsOnlyOnParameters);
UniqueValuesInspectorRegistration<inspector_string> const uniqueStrings(DependsOnlyOnParameters);
Cast<tuple_item, inspector_string> const tupleItemAsString("string", StringOf, DependsOnlyOnParameters);

}  // namespace
