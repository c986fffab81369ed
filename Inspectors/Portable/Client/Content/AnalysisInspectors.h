#pragma once
// "analysis": the analysis whose properties are being evaluated, with the time they were last
// evaluated. Results that read it depend on the named global dependency "CurrentAnalysis".

#include "Inspectors/Portable/Contexts/InspectorAnalysisData.h"

class Fingerprinter;

class analysis {
 public:
  explicit analysis(InspectorAnalysisData const& data) : m_data(data) {}

  InspectorAnalysisData const& Data() const { return m_data; }

  // "analysis".
  static char const* TypeName();

 private:
  InspectorAnalysisData m_data;
};

// The eight bytes of the current analysis's last time; zeros when there is none.
void FingerprintCurrentAnalysis(Fingerprinter& fingerprinter);
