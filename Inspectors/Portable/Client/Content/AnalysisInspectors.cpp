/*
 * Registers the analysis type, the current analysis as a global property and the time of its last
 * evaluation. The analysis context fills a record that the analysis object keeps, and LastTimeOf
 * reads only that copy. The same last time, as raw bytes, feeds the "CurrentAnalysis" dependency.
 */
#include "Inspectors/Portable/Client/Content/AnalysisInspectors.h"

#include <cstdint>

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/InspectorAnalysisContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

char const* analysis::TypeName() { return "analysis"; }

// Does not throw when there is no analysis context or no current analysis: last stays 0, which
// gives the same bytes as an analysis whose last time is zero.
void FingerprintCurrentAnalysis(Fingerprinter& fingerprinter) {
  std::int64_t last = 0;
  auto const* const analyses = dynamic_cast<InspectorAnalysisContext const*>(Get_Generic_Inspector_Context());
  if (analyses != nullptr) {
    InspectorAnalysisData data;
    if (analyses->GetCurrentAnalysisData(&data)) last = data.lastTime.Microseconds();
  }
  unsigned char bytes[sizeof last];
  // Low byte first on any machine, so 258 becomes 2, 1 and six zeros. The unsigned cast keeps sign
  // bits out of the shift.
  for (std::size_t i = 0; i < sizeof last; ++i)
    bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(last) >> (8 * i));
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + sizeof bytes);
}

namespace {

GlobalDependencyDefinition const currentAnalysisDependency("CurrentAnalysis", FingerprintCurrentAnalysis);

void CurrentAnalysisDependencyNodeFunction(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, currentAnalysisDependency.Block());
}

analysis CurrentAnalysisOfWorld() {
  InspectorAnalysisData data;
  if (!CurrentInspectorContext<InspectorAnalysisContext>().GetCurrentAnalysisData(&data)) throw NoSuchObject();
  return analysis(data);
}

// A zero time means no last evaluation is recorded.
moment LastTimeOf(analysis const& value) {
  if (value.Data().lastTime.Microseconds() == 0) throw NoSuchObject();
  return AsMoment(value.Data().lastTime);
}

// Registered in this order; unregistered in reverse at exit.
Type<analysis, NotFingerprintable> const analysisType;
GlobalProperty<analysis> const currentAnalysis("analysis", "analysiss", CurrentAnalysisOfWorld,
                                               CurrentAnalysisDependencyNodeFunction);
Property<analysis, moment> const lastTime("last time", "last times", LastTimeOf, DependsOnlyOnParameters);

}  // namespace
