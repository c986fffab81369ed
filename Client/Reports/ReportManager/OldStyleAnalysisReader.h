#pragma once
// Reads an old-style analysis of the action site: its top-level header (content type,
// "site-context" and "corvane-context", each within a fixed bound) and, when the body is of the
// analysis type ("application/x-Zelnor-ItClient-Analysis") and not split into parts, its lines
// into the target. Nothing below the top-level part is entered.

#include <string>
#include <string_view>

#include "Client/Reports/AnalysisReceiver.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class OldStyleAnalysisReader : public AnalysisPartReceiver {
 public:
  // The target is not owned and gets the body's lines as they come.
  explicit OldStyleAnalysisReader(LineReceiver& target) : m_target(target) {}
  bool RecurseStartBody(unsigned long long position, MIMEType& type) override;
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // The body went to the target.
  bool Fed() const { return m_fed; }
  std::string SiteContext() const { return std::string(m_siteContext.Text()); }
  std::string_view CorvaneContext() const { return m_corvaneContext.Text(); }

 private:
  LineReceiver& m_target;
  int m_parts = 0;
  bool m_fed = false;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  zln_detail::BoundedText<1024> m_siteContext;
  zln_detail::BoundedText<64> m_corvaneContext;
};
