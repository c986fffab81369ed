#pragma once
// Reads the property templates of analyses. Any message of a site may carry an analysis-template
// part ("application/x-Zelnor-Analysis-Template") whose body is itself a MIME message; each of
// that message's property parts ("application/x-Zelnor-ItClient-Property") gives a property
// id, an evaluation period and a statistics flag, and its body is the property's relevance
// text, recorded by its byte range in the message file. Both readers descend only into
// multipart bodies of the subtypes "digest", "related" and "signed"; header values are read
// within fixed bounds. Main thread only.

#include <cstdint>
#include <string>

#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/AnalysisReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/MessagePartMaker.h"
#include "Formats/MIME/StructuredFields.h"

class MessageLocation;

namespace Client {

// Records each property part of a template message in the property list.
class AnalysisTemplateReceiver : public AnalysisPartReceiver {
 public:
  // With `allowAdd` every part is added; without, only properties the list knows are updated
  // (see AnalysisPropertyList::SetMatchingPropertyItems).
  AnalysisTemplateReceiver(AnalysisPropertyList& list, MessageLocation const& location, bool allowAdd);

  void Reset();
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  // Records the part that ends here. RequiredValueWouldOverflow when its body lies beyond the
  // 32-bit offsets of a property's range.
  void ReceiveEnd(unsigned long long position) override;

 private:
  AnalysisPropertyList& m_list;
  MessageLocation const& m_location;
  bool const m_allowAdd;
  bool m_propertyPart = false;
  unsigned long long m_bodyStart = 0;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  zln_detail::BoundedText<64> m_propertyId;
  zln_detail::BoundedText<64> m_period;
  zln_detail::BoundedText<32> m_keepStatistics;
};

}  // namespace Client

// Reads a message of a site and feeds the body of its analysis-template part to the template
// receiver.
class AnalysisTemplateCorvaneReceiver : public AnalysisPartReceiver {
 public:
  // Neither is owned; both must outlive the reader.
  AnalysisTemplateCorvaneReceiver(MessageLocation const& location, Client::AnalysisTemplateReceiver& receiver);

  // Reads the message's byte range of its file. Errors of reading and parsing end the reading
  // silently: what was read before them stays applied.
  void Parse();

  void Reset();
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MessageLocation const& m_location;
  Client::AnalysisTemplateReceiver& m_receiver;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  MessagePartMaker m_templateParts;
  MessageMaker m_templateMessage;
};

// Reads the message's byte range of its file through the part receiver. Errors of reading and
// parsing end the reading silently: what was read before them stays applied.
void ReadMessageRange(MessageLocation const& location, MessagePartReceiver& receiver);

// An analysis whose template the property manager has read, with its template list.
struct AnalysisTemplate {
  AnalysisTemplate(std::string siteURL, std::uint64_t corvaneId);

  // By site URL text, then corvane id.
  bool operator<(AnalysisTemplate const& other) const;

  std::string siteURL;
  std::uint64_t corvaneId;
  bool seen = true;
  AnalysisPropertyList templateList;
};
