#pragma once
// The content messages as the inspectors reach them: the properties and header of the message
// being evaluated, the missing files, whether a message's relevance is being evaluated and the
// list's change count.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

class SiteMap;
struct InspectorCorvaneData;

class InspectorCorvaneContextError : public DebuggableException {};

class InspectorCorvaneContext {
 public:
  InspectorCorvaneContext() = default;
  InspectorCorvaneContext(InspectorCorvaneContext const&) = default;
  InspectorCorvaneContext& operator=(InspectorCorvaneContext const&) = default;
  virtual ~InspectorCorvaneContext() = default;

  // Each throws InspectorCorvaneContextError when its entry is empty.
  bool GetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneProperties, site, data, relevantOnly, offersOnly);
  }
  bool GetCorvaneHeaderSize(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeaderSize, data);
  }
  bool GetCorvaneHeaderData(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeaderData, data);
  }
  // The first field of the header bytes `cursor` named `name` (letter case aside; any field for
  // an empty name, whose own name is then returned in `name`), its value, and in `rest` the
  // bytes from the next field on; false when none matches.
  bool GetCorvaneHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeader, cursor, name, value, rest);
  }
  bool GetFilesMissing() const { return CallContextEntry<InspectorCorvaneContextError>(filesMissing); }
  bool GetEvaluatingCorvaneRelevance() const {
    return CallContextEntry<InspectorCorvaneContextError>(evaluatingCorvaneRelevance);
  }
  std::uint32_t GetChangeCount() const { return CallContextEntry<InspectorCorvaneContextError>(changeCount); }
  bool GetCurrentAnalysisProperties(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(currentAnalysisProperties, data);
  }

  bool (*corvaneProperties)(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) = nullptr;
  bool (*corvaneHeaderSize)(InspectorCorvaneData* data) = nullptr;
  bool (*corvaneHeaderData)(InspectorCorvaneData* data) = nullptr;
  bool (*corvaneHeader)(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) = nullptr;
  bool (*filesMissing)() = nullptr;
  bool (*evaluatingCorvaneRelevance)() = nullptr;
  std::uint32_t (*changeCount)() = nullptr;
  bool (*currentAnalysisProperties)(InspectorCorvaneData* data) = nullptr;
};
