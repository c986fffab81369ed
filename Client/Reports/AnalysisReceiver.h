#pragma once
// Reads an activated analysis of an action-type site: each of its property reference parts
// ("application/x-Zelnor-ItClient-Property-Reference") names a property of an analysis in
// another site and the answer id the server wants its results under; the reader adds each new
// reference to the action list. Descends only into multipart bodies of the subtypes "digest",
// "related" and "signed"; header values are read within fixed bounds.

#include <cstdint>
#include <string>

#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/MessagePartMaker.h"
#include "Formats/MIME/StructuredFields.h"

class AnalysisPropertyList;

// What the readers of analysis messages share: which multipart bodies are entered ("digest",
// "related" and "signed"), how they are split and what a digest's parts default to.
class AnalysisPartReceiver : public MessagePartReceiver {
 public:
  bool RecurseStartBody(unsigned long long position, MIMEType& type) override;
  void RecurseEnd(unsigned long long position, MIMEType& type) override;
  MessageSplitterFactory& SplitterFactory(MIMEType& type) override;
  MIMEType DefaultMessageType(MIMEType& enclosing) override;

 private:
  DigestSplitterFactory m_splitters;
};

class AnalysisReceiver : public AnalysisPartReceiver {
 public:
  explicit AnalysisReceiver(AnalysisPropertyList& actionList);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // Of the last part read that carried them (a signature part carries none).
  std::string const& GetSiteContext() const { return m_lastSiteContext; }
  std::uint64_t GetCorvaneID() const { return m_corvaneId; }

 private:
  AnalysisPropertyList& m_list;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  zln_detail::BoundedText<64> m_corvaneContext;
  zln_detail::BoundedText<64> m_propertyId;
  zln_detail::BoundedText<64> m_resultId;
  zln_detail::BoundedText<1024> m_siteContext;
  zln_detail::BoundedText<32> m_keepStatistics;
  std::uint64_t m_corvaneId = 0;
  std::string m_lastSiteContext;
};

// A decimal field: at least one digit, nothing but digits and linear white space, within 64
// bits; false otherwise.
bool ReadDecimalField(std::string_view text, std::uint64_t& value);
// "true" in any letter case.
bool KeepStatisticsSet(std::string_view text);
