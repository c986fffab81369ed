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
  bool GetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool first, bool relevant) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneProperties, site, data, first, relevant);
  }
  bool GetCorvaneHeaderSize(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeaderSize, data);
  }
  bool GetCorvaneHeaderData(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeaderData, data);
  }
  bool GetCorvaneHeader(ConstData& name, ConstData& value, ConstData& nextName, ConstData& nextValue) const {
    return CallContextEntry<InspectorCorvaneContextError>(corvaneHeader, name, value, nextName, nextValue);
  }
  bool GetFilesMissing() const { return CallContextEntry<InspectorCorvaneContextError>(filesMissing); }
  bool GetEvaluatingCorvaneRelevance() const {
    return CallContextEntry<InspectorCorvaneContextError>(evaluatingCorvaneRelevance);
  }
  std::uint32_t GetChangeCount() const { return CallContextEntry<InspectorCorvaneContextError>(changeCount); }
  bool GetCurrentAnalysisProperties(InspectorCorvaneData* data) const {
    return CallContextEntry<InspectorCorvaneContextError>(currentAnalysisProperties, data);
  }

  bool (*corvaneProperties)(SiteMap const* site, InspectorCorvaneData* data, bool first, bool relevant) = nullptr;
  bool (*corvaneHeaderSize)(InspectorCorvaneData* data) = nullptr;
  bool (*corvaneHeaderData)(InspectorCorvaneData* data) = nullptr;
  bool (*corvaneHeader)(ConstData& name, ConstData& value, ConstData& nextName, ConstData& nextValue) = nullptr;
  bool (*filesMissing)() = nullptr;
  bool (*evaluatingCorvaneRelevance)() = nullptr;
  std::uint32_t (*changeCount)() = nullptr;
  bool (*currentAnalysisProperties)(InspectorCorvaneData* data) = nullptr;
};
