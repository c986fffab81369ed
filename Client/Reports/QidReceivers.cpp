#include "Client/Reports/QidReceivers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Evaluation/GuardReceivers/Output/OutputEncoded.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/ReportFile.h"
#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"

namespace {

ConstData Text(std::string_view text) { return ConstData(text); }

// One part of a setting's "name=value", percent-encoded for the report.
std::string EncodeSettingPart(UStringRef<UTF8> const& part, bool utf8Report, std::string const& reportSet) {
  if (utf8Report) return std::string(AsStringView(PercentEncodeUTF8(part, URLEncoder::Unreserved()).Ref()));
  try {
    return std::string(AsStringView(PercentEncodeToUTF8WithEncoding(part, IANANamedTextEncoding(std::string_view(reportSet)),
                                                                    URLEncoder::Unreserved(),
                                                                    CharacterSet::StopOnInvalidCharacter)
                                        .Ref()));
  } catch (...) {
    return "<unrepresentable in codepage " + reportSet + ">";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QidAsker

QidAsker::QidAsker(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit, bool reportType)
    : m_guard(context, false),
      m_messages(m_messageBuffer, m_messageBuffer + sizeof m_messageBuffer),
      m_output(output),
      m_valueLimit(valueLimit),
      m_reportType(reportType) {
  m_guard.Reset();
}

void QidAsker::SetId(ConstData id) {
  m_idLength = std::min(id.size(), kQidLength);
  if (m_idLength != 0) std::memcpy(m_id, id.begin(), m_idLength);
}

void QidAsker::Reset() {
  m_error = false;
  m_timed = false;
  m_guard.Reset();
}

void QidAsker::Start(unsigned long long) {
  Reset();
  try {
    m_guard.Start();
  } catch (...) {
    m_messages.HandleParsingException();
  }
}

void QidAsker::Receive(ConstData data) {
  try {
    m_guard.Receive(data);
  } catch (...) {
    m_messages.HandleParsingException();
  }
}

void QidAsker::ReceiveLineBreak(Range<unsigned long long>) {}

void QidAsker::LineBreak() { m_output.ReceiveLineBreak(Range<unsigned long long>(0, 0)); }

void QidAsker::WriteId(bool plural, bool error) {
  m_output.Receive(ConstData(m_id, m_id + m_idLength));
  if (plural) m_output.Receive(Text(cMULTIPLERESULTSPOSTFIX));
  if (error) m_output.Receive(Text(cERRORPOSTFIX));
  m_output.Receive(Text(cTAG_SEPARATOR));
}

void QidAsker::WritePlainLine(bool plural, bool error, ConstData text) {
  WriteId(plural, error);
  if (!text.empty()) m_output.Receive(text);
  LineBreak();
}

void QidAsker::ReceiveEnd(unsigned long long) {
  try {
    m_guard.ReceiveEnd();
  } catch (...) {
    m_error = true;
    m_messages.HandleParsingException();
  }
  Answer();
}

void QidAsker::Answer() {
  if (!m_guard.Comprehensible()) {
    m_error = true;
    WritePlainLine(false, true, m_messages.Message());
    return;
  }
  RawInspectorEvaluator& evaluator = m_guard.Evaluator();
  bool plural = false;
  try {
    m_guard.CloseExpression();
    plural = evaluator.Plural();
  } catch (...) {
    m_error = true;
    m_messages.HandleParsingException();
    plural = false;
  }
  if (!m_error) {
    try {
      evaluator.Coerce("string", "string");
    } catch (...) {
      m_error = true;
      m_messages.HandleCoercionException();
    }
  }
  if (plural) WritePlainLine(true, false, ConstData());
  if (m_error) {
    WritePlainLine(plural, true, m_messages.Message());
    return;
  }
  if (!m_guard.HoldsText()) return;

  bool const escapeHighBytes = ClientTranscode::RequiredForReportAndUTF8();
  try {
    ConstData const typeName = evaluator.PrecoercionTypeName();
    bool const setting = typeName.AsStringView() == "setting";
    if (m_reportType) {
      m_output.Receive(ConstData(m_id, m_id + m_idLength));
      m_output.Receive(Text(cINSPECTORTYPEPOSTFIX));
      m_output.Receive(Text(cTAG_SEPARATOR));
      m_output.Receive(typeName);
      LineBreak();
      if (typeName.AsStringView().starts_with("timed(")) m_timed = true;
    }
    std::string const reportSet = ClientTranscode::GetReportSetName();
    bool const utf8Report = IANANamedTextEncoding(std::string_view(reportSet)) == IANANamedTextEncoding(std::string_view("UTF-8"));

    void const* value = evaluator.FirstValue();
    if (value == nullptr) {
      if (!plural) WritePlainLine(false, true, Text(cNoneIndicator));
      return;
    }
    for (; value != nullptr; value = evaluator.NextValue()) {
      UStringRef<UTF8> const utf8 = static_cast<inspector_string const*>(value)->Ref();
      std::string encoded;
      AutoUString<IANANamedTextEncoding> converted;
      ConstData text;
      std::uint64_t length = 0;
      if (setting) {
        std::string_view const whole = AsStringView(utf8);
        std::size_t const equals = whole.find('=');
        if (equals != std::string_view::npos) {
          encoded = EncodeSettingPart(UTF8Ref(whole.substr(0, equals)), utf8Report, reportSet) + "=" +
                    EncodeSettingPart(UTF8Ref(whole.substr(equals + 1)), utf8Report, reportSet);
        }
        text = ConstData(std::string_view(encoded));
        length = encoded.size();
      } else {
        length = CharLength(utf8);
        if (!escapeHighBytes) {
          text = ConstData(utf8.begin(), utf8.end());
        } else if (length <= m_valueLimit) {
          CharacterSetResult result = ClientTranscode::UTF8ToReport(utf8, converted);
          if (!result.IsSuccess()) {
            result.SetContext("transcoding UTF8ToReport in QidAsker::ReceiveEnd");
            ClientTranscode::LogError(result);
            throw result;
          }
          text = ConstData(converted.Ref());
        }
      }
      if (length > m_valueLimit) {
        WritePlainLine(plural, true, Text(cTOOBIGIndicator));
        continue;
      }
      WriteId(plural, false);
      // A setting's text is percent-encoded already: escaping it again would hide its form.
      if (setting) {
        if (!text.empty()) m_output.Receive(text);
      } else {
        OutputEncoded(text, m_output, escapeHighBytes);
      }
      LineBreak();
    }
  } catch (...) {
    m_error = true;
    m_messages.HandleEvaluationException();
    WriteId(plural, true);
    OutputEncoded(m_messages.Message(), m_output, escapeHighBytes);
    LineBreak();
  }
}

// ---------------------------------------------------------------------------------------------
// Qider

Qider::Qider(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit)
    : m_linearWhiteSpace(Ascii::LinearWhiteSpace()),
      m_target(&LineReceiver::Ignore()),
      m_asker(output, context, valueLimit, false) {}

void Qider::Start(unsigned long long) {
  m_idLength = 0;
  m_overflow = false;
  m_target = &LineReceiver::Ignore();
  m_state = &Qider::StartALine;
}

void Qider::Receive(ConstData data) {
  while (!data.empty()) data = (this->*m_state)(data);
}

void Qider::Discard() {
  m_target = &LineReceiver::Ignore();
  m_state = &Qider::PassText;
}

ConstData Qider::StartALine(ConstData data) {
  // The previous question line ends here: its expression is answered now.
  LineReceiver* const previous = m_target;
  m_target = &LineReceiver::Ignore();
  previous->ReceiveEnd(0);
  if (data[0] == 'q' || data[0] == 'Q') {
    m_idLength = 0;
    m_overflow = false;
    m_state = &Qider::HandleFieldName;
    return ConstData(data.begin() + 1, data.end());
  }
  Discard();
  return data;
}

ConstData Qider::HandleFieldName(ConstData data) {
  if (m_overflow) {
    LineReceiver::Ignore().Receive(data);
    return ConstData();
  }
  unsigned char const* const colon = std::find(data.begin(), data.end(), ':');
  std::size_t const count = static_cast<std::size_t>(colon - data.begin());
  if (count > kQidLength - m_idLength) {
    // An id too long for the buffer: the line gives no answer.
    m_overflow = true;
    m_idLength = 0;
    Discard();
    return ConstData();
  }
  if (count != 0) std::memcpy(m_id + m_idLength, data.begin(), count);
  m_idLength += count;
  if (colon == data.end()) return ConstData();
  m_asker.SetId(ConstData(m_id, m_id + m_idLength));
  m_target = &m_asker;
  m_asker.Start(0);
  m_idLength = 0;
  m_state = &Qider::EatWhiteSpace;
  return ConstData(colon + 1, data.end());
}

ConstData Qider::EatWhiteSpace(ConstData data) {
  unsigned char const* p = data.begin();
  while (p != data.end() && m_linearWhiteSpace.Contains(*p)) ++p;
  if (p != data.end()) m_state = &Qider::PassText;
  return ConstData(p, data.end());
}

ConstData Qider::PassText(ConstData data) {
  m_target->Receive(data);
  return ConstData();
}

void Qider::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  // A line that ends inside its id has no expression: it is dropped with its id.
  if (m_state == &Qider::HandleFieldName) {
    m_idLength = 0;
    m_target = &LineReceiver::Ignore();
  }
  m_state = &Qider::StartALine;
  m_target->ReceiveLineBreak(lineBreak);
}

void Qider::ReceiveEnd(unsigned long long) {
  LineReceiver* const last = m_target;
  m_target = &LineReceiver::Ignore();
  last->ReceiveEnd(0);
}

// ---------------------------------------------------------------------------------------------
// QidReceiver

QidReceiver::QidReceiver(LineReceiver& output, InspectorContext* context, std::uint32_t valueLimit)
    : m_qider(output, context, valueLimit), m_target(&output) {}

void QidReceiver::Start(unsigned long long lengthHint) {
  m_target = &m_qider;
  m_atLineStart = true;
  m_qider.Start(lengthHint);
}

void QidReceiver::Receive(ConstData data) {
  m_target->Receive(data);
  m_atLineStart = false;
}

void QidReceiver::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_target->ReceiveLineBreak(lineBreak);
  if (m_atLineStart) m_target = &m_qider;
  m_atLineStart = true;
}

void QidReceiver::ReceiveEnd(unsigned long long lengthHint) {
  if (!m_atLineStart) ReceiveLineBreak(Range<unsigned long long>(0, 0));
  m_target->ReceiveEnd(lengthHint);
}

std::unique_ptr<LineReceiver> QidReceiverFactory::MakeQidReceiver(InspectorContext const* context,
                                                                   LineReceiver& output,
                                                                   std::uint32_t longestAnswer) {
  // The expressions only read the context; the guard's interface takes it writable.
  return std::make_unique<QidReceiver>(output, const_cast<InspectorContext*>(context), longestAnswer);
}
