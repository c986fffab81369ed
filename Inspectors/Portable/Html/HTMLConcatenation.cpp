// The "concatenation" and "html concatenation" aggregates over html, and over strings with an
// html separator: every item's markup joined into one html value, a separator between items and
// never before the first or after the last. String items are escaped; a string separator is
// markup the content wrote and goes in unescaped. Every piece goes through a builder that checks
// the value bound before it copies (AppendMarkup, AppendEscapedHTML, AppendToValue).

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Html/HTMLEscaping.h"
#include "Inspectors/Portable/Html/HTMLRopeInspectors.h"

namespace {

class html_concatenation {
 public:
  void Start() {
    m_bytes = AutoUString<UTF8>();
    m_started = false;
  }

  void Add(Of, html_rope const& item) { AppendMarkup(m_bytes, item); }
  void AddWithString(inspector_string const& separator, Of, html_rope const& item) {
    if (Separate()) AppendToValue(m_bytes, separator.Bytes());
    AppendMarkup(m_bytes, item);
  }
  void AddStringWithHTML(html_rope const& separator, Of, inspector_string const& item) {
    if (Separate()) AppendMarkup(m_bytes, separator);
    AppendEscapedHTML(m_bytes, item.Bytes());
  }
  void AddWithHTML(html_rope const& separator, Of, html_rope const& item) {
    if (Separate()) AppendMarkup(m_bytes, separator);
    AppendMarkup(m_bytes, item);
  }

  html_rope FirstFinal() { return html_rope_of(inspector_string(m_bytes)); }
  html_rope NextFinal() { throw NoSuchObject(); }

 private:
  // Whether a separator goes before this item.
  bool Separate() {
    if (m_started) return true;
    m_started = true;
    return false;
  }

  AutoUString<UTF8> m_bytes;
  bool m_started = false;
};

using Fold = html_concatenation;
using Joined = AggregatePropertyOfObject<Fold, html_rope, html_rope>;
template <typename Separator, typename Item>
using Separated = AggregatePropertyByIndexOfObject<Fold, html_rope, Separator, Item>;

// Registered in this order; unregistered in reverse at exit.
Joined const concatenation("concatenation", "concatenations", &Fold::Start, &Fold::Add, &Fold::FirstFinal,
                           &Fold::NextFinal, DependsOnlyOnParameters);
Separated<inspector_string, html_rope> const concatenationWithString("concatenation", "concatenations",
                                                                     &Fold::Start, &Fold::AddWithString,
                                                                     &Fold::FirstFinal, &Fold::NextFinal,
                                                                     DependsOnlyOnParameters);
Separated<html_rope, inspector_string> const stringsWithHTML("concatenation", "concatenations", &Fold::Start,
                                                             &Fold::AddStringWithHTML, &Fold::FirstFinal,
                                                             &Fold::NextFinal, DependsOnlyOnParameters);
Separated<html_rope, html_rope> const concatenationWithHTML("concatenation", "concatenations", &Fold::Start,
                                                            &Fold::AddWithHTML, &Fold::FirstFinal,
                                                            &Fold::NextFinal, DependsOnlyOnParameters);
Joined const htmlConcatenation("html concatenation", "html concatenations", &Fold::Start, &Fold::Add,
                               &Fold::FirstFinal, &Fold::NextFinal, DependsOnlyOnParameters);
Separated<inspector_string, html_rope> const htmlConcatenationWithString("html concatenation",
                                                                         "html concatenations", &Fold::Start,
                                                                         &Fold::AddWithString,
                                                                         &Fold::FirstFinal, &Fold::NextFinal,
                                                                         DependsOnlyOnParameters);

}  // namespace

// Keeps this file's registrations in every program that links the engine.
void LinkHTMLConcatenation() {}
