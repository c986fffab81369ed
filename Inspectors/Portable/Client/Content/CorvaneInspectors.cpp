/*
 * Registers the corvane and corvane_header types and walks the corvanes of a site and the header
 * fields of one record. Each step of a site walk asks the corvane context for the next matching
 * entry and wraps the filled record. CorvaneHeaderIteration loads the whole header block once in
 * First and then lets Next cut off one field at a time; the iterators for actions use it too.
 * Whether relevance was being evaluated is noted in the record when it is read, and RelevanceOf
 * tests that note later.
 */
#include "Inspectors/Portable/Client/Content/CorvaneInspectors.h"

#include <cstdint>

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

namespace {

InspectorCorvaneContext const& Corvanes() { return CurrentInspectorContext<InspectorCorvaneContext>(); }

inspector_string NFCText(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

}  // namespace

char const* corvane::TypeName() { return "corvane"; }
char const* corvane_header::TypeName() { return "corvane_header"; }

// Works in two calls: the context first reports the header size, then fills a buffer of that size,
// which this object owns. The record and the name are copied because Next needs them after the
// caller's arguments may be gone.
corvane_header CorvaneHeaderIteration::First(InspectorCorvaneData const& record, ConstData name) {
  InspectorCorvaneContext const& corvanes = Corvanes();
  m_record = record;
  // The copied record may carry a pointer to some other buffer; it is cleared until this object
  // has its own.
  m_record.headerBuffer = nullptr;
  m_name.assign(name.AsStringView());
  // Emptied before anything can throw. If loading fails, a later Next finds no fields instead of
  // continuing in the previous block.
  m_cursor = ConstData();
  if (!corvanes.GetCorvaneHeaderSize(&m_record) || m_record.headerSize == 0) throw NoSuchObject();
  m_buffer = std::make_unique<unsigned char[]>(m_record.headerSize);
  m_record.headerBuffer = m_buffer.get();
  if (!corvanes.GetCorvaneHeaderData(&m_record)) throw NoSuchObject();
  m_cursor = ConstData(m_buffer.get(), m_buffer.get() + m_record.headerSize);
  return Next();
}

corvane_header CorvaneHeaderIteration::Next() {
  auto const* const name = reinterpret_cast<unsigned char const*>(m_name.data());
  // Rebuilt from m_name on each step, so nothing the previous call did to its own copy can change
  // the filter. An empty name asks for fields without a filter.
  ConstData wanted(name, name + m_name.size());
  ConstData value;
  ConstData rest;
  if (m_cursor.empty() || !Corvanes().GetCorvaneHeader(m_cursor, wanted, value, rest)) throw NoSuchObject();
  // The host's rest lies inside the buffer, past the field it found; anything else would let the
  // walk leave the buffer or never end.
  if (rest.begin() <= m_cursor.begin() || rest.begin() > m_cursor.end() || rest.end() != m_cursor.end())
    throw NoSuchObject();
  // The cursor shrinks from the front: in a block of 100 bytes whose first field takes 30, it then
  // covers 30 to 100. After the last field it is empty and the next call throws.
  m_cursor = rest;
  return corvane_header(wanted, value);
}

// Tests the flag stored with the record, not the present state, so a corvane read during an
// evaluation keeps refusing.
bool RelevanceOf(InspectorCorvaneData const& record) {
  if (record.evaluatingRelevance) throw CannotEvaluateNow();
  return record.relevant;
}

namespace {

// The messages of a site in advice-list order, all or the relevant ones.
class corvane_iterator {
 public:
  corvane First(Of, site const& value) {
    m_next = 0;
    return Next(Of{}, value);
  }
  corvane Next(Of, site const& value) { return Step(value, false); }
  corvane FirstRelevant(Of, site const& value) {
    m_next = 0;
    return NextRelevant(Of{}, value);
  }
  corvane NextRelevant(Of, site const& value) { return Step(value, true); }

 private:
  // Common step of both walks. Only the relevant walk is refused during an evaluation; the plain
  // one goes on and marks its records, so id, site and headers stay readable while relevance is
  // not.
  corvane Step(site const& value, bool relevantOnly) {
    InspectorCorvaneContext const& corvanes = Corvanes();
    bool const evaluating = corvanes.GetEvaluatingCorvaneRelevance();
    if (evaluating && relevantOnly) throw CannotEvaluateNow();
    InspectorCorvaneData record;
    record.evaluatingRelevance = evaluating;
    // Past the last position of the list there is nothing to search.
    if (m_next > UINT32_MAX) throw NoSuchObject();
    record.adviceIndex = static_cast<std::uint32_t>(m_next);
    if (!corvanes.GetCorvaneProperties(&value.Entry(), &record, relevantOnly, false)) throw NoSuchObject();
    // The context returns the position it found in adviceIndex. The sum is taken in 64 bits, so
    // the last 32-bit position leads past the end and not back to 0.
    m_next = std::uint64_t{record.adviceIndex} + 1;
    return corvane(record);
  }

  std::uint64_t m_next = 0;
};

class corvane_header_iterator {
 public:
  corvane_header First(Of, corvane const& value) { return m_iteration.First(value.Data(), ConstData()); }
  corvane_header Next(Of, corvane const&) { return m_iteration.Next(); }
  corvane_header FirstNamed(inspector_string const& name, Of, corvane const& value) {
    return m_iteration.First(value.Data(), name.Bytes());
  }
  corvane_header NextNamed(inspector_string const&, Of, corvane const&) { return m_iteration.Next(); }

 private:
  CorvaneHeaderIteration m_iteration;
};

corvane CorvaneCurrentAnalysisOfWorld() {
  InspectorCorvaneContext const& corvanes = Corvanes();
  InspectorCorvaneData record;
  if (!corvanes.GetCurrentAnalysisProperties(&record)) throw NoSuchObject();
  // Set after the context has filled the record, so that the fill cannot overwrite it.
  record.evaluatingRelevance = corvanes.GetEvaluatingCorvaneRelevance();
  return corvane(record);
}

boolean RelevanceOfCorvane(corvane const& value) { return boolean(RelevanceOf(value.Data())); }
integer IdOfCorvane(corvane const& value) { return integer_of(value.Data().id); }

// The record holds only the site's URL as UTF-8; the site object is looked up from it on each
// call.
site SiteOfCorvane(corvane const& value) {
  std::string const& url = value.Data().siteURL;
  auto const* const begin = reinterpret_cast<unsigned char const*>(url.data());
  return NamedSite(inspector_string(UStringRef<UTF8>(begin, begin + url.size())));
}

inspector_string HeaderName(corvane_header const& header) { return NFCText(header.Name()); }
inspector_string HeaderValue(corvane_header const& header) { return NFCText(header.Value()); }

// Registered in this order; unregistered in reverse at exit.
Type<corvane, NotFingerprintable> const corvaneType;
Type<corvane_header, NotFingerprintable> const corvaneHeaderType;
GlobalProperty<corvane> const corvaneCurrentAnalysis("current analysis", "current analyses", CorvaneCurrentAnalysisOfWorld,
                                              DependsOnlyOnParameters);
IteratedPropertyOfObject<corvane_iterator, corvane, site> const corvanes("corvane", "corvanes", &corvane_iterator::First,
                                                                         &corvane_iterator::Next,
                                                                         DependsOnlyOnParameters);
IteratedPropertyOfObject<corvane_iterator, corvane, site> const relevantCorvanes(
    "relevant corvane", "relevant corvanes", &corvane_iterator::FirstRelevant, &corvane_iterator::NextRelevant,
    DependsOnlyOnParameters);
Property<corvane, boolean> const relevance("relevance", "relevances", RelevanceOfCorvane, DependsOnlyOnParameters);
Property<corvane, integer> const corvaneId("id", "ids", IdOfCorvane, DependsOnlyOnParameters);
Property<corvane, site> const corvaneSite("site", "sites", SiteOfCorvane, DependsOnlyOnParameters);
IteratedPropertyOfObject<corvane_header_iterator, corvane_header, corvane> const corvaneHeaders(
    "header", "headers", &corvane_header_iterator::First, &corvane_header_iterator::Next, DependsOnlyOnParameters);
// Shares the name "header" with the walk above; a string index selects this one and becomes the
// name filter.
IteratedPropertyByIndexOfObject<corvane_header_iterator, corvane_header, inspector_string, corvane> const corvaneNamedHeaders(
    "header", "headers", &corvane_header_iterator::FirstNamed, &corvane_header_iterator::NextNamed,
    DependsOnlyOnParameters);
Property<corvane_header, inspector_string> const headerName("name", "names", HeaderName, DependsOnlyOnParameters);
Property<corvane_header, inspector_string> const headerValue("value", "values", HeaderValue, DependsOnlyOnParameters);

}  // namespace
