#include "Client/Evaluation/Background/RelevantMessage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "Client/Evaluation/Background/EvaluationLog.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/Background/RelevantMessageFieldReceiver.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/FileName.h"
#include "Formats/MIME/MessageReader.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

namespace {

constexpr std::uint32_t kChunk = 1024;

SiteMap* SiteMapOf(MessageFile const& file) {
  Site const* const site = AdviceList::SiteOf(file);
  return site != nullptr ? site->Entry() : nullptr;
}

void LogTooLong(MessageLocation const& location) {
  MessageFile const* const file = location.File();
  std::string const text = "RelevantMessage: expression taking too long, file '" +
                           std::string(AsStringView(file->Location().Name().Ref())) + "', corvane id " +
                           std::to_string(location.Id());
  // The site's entry names the site's locator beside its name, as every site entry does.
  EvaluationLog::OfFile(*file, text);
}

}  // namespace

RelevantMessage::RelevantMessage(AdviceList& list, std::uint32_t index, MessageLocation& location)
    : beenTargeted(location.Flag(kMessageBeenTargeted)),
      failed(location.Flag(kMessageFailed)),
      expired(location.Flag(kMessageExpired)),
      m_list(list),
      m_location(location),
      m_index(index) {
  result.relevant = location.Flag(kMessageRelevant);
  m_initial = result;
  try {
    Read();
  } catch (ControlAction const&) {
    if (!EvaluationServices::StopRequested()) LogTooLong(location);
    throw;
  }
  if (result.relevant && list.IsLeafOrGroupLeader(location, index)) RequireRelevantParents();
}

void RelevantMessage::Read() {
  MessageFile* const file = m_location.File();
  if (file == nullptr) throw MessageFileError(nullptr);
  NewEvaluationContext const context(m_list, SiteMapOf(*file), m_index, true);
  RelevantMessageFieldReceiver fields(*this);
  MessageMaker message(fields);
  LineMaker lines(message);
  file->Open();
  try {
    lines.Start(m_location.RangeStart());
    std::array<unsigned char, kChunk> chunk{};
    FileReader reader(file->Path(), m_location.RangeStart());
    for (std::uint32_t at = m_location.RangeStart(); at < m_location.RangeEnd() && keepReading;) {
      std::uint32_t const count = std::min<std::uint32_t>(kChunk, m_location.RangeEnd() - at);
      reader >> Data(chunk.data(), chunk.data() + count);
      lines.Receive(ConstData(chunk.data(), chunk.data() + count));
      at += count;
    }
    lines.ReceiveEnd();
  } catch (ControlAction const&) {
    file->Close();
    throw;
  } catch (NoEvaluationService const&) {
    file->Close();
    throw;
  } catch (MessageFileError const&) {
    file->Close();
    throw;
  } catch (...) {
    file->Close();
    MessageStorePorts::Log("MFE: Turning " + DescribeStoreError(std::current_exception()) +
                           " into MessageFileError in RelevantMessage");
    throw MessageFileError(file);
  }
  file->Close();
}

void RelevantMessage::RequireRelevantParents() {
  std::uint32_t current = m_index;
  for (;;) {
    std::uint32_t const parentOffset = m_list.Entry(current).ParentOffset();
    // A parent lies before its child; anything else is a damaged entry with no parent to ask.
    if (parentOffset == 0 || parentOffset > current) return;
    std::uint32_t const parent = current - parentOffset;
    RelevantMessage const record(m_list, parent, m_list.Entry(parent));
    if (!record.result.relevant) {
      result.relevant = false;
      result.reused = false;
      result.fingerprint = InspectionFingerprint::NotFingerprintable();
      return;
    }
    current = parent;
  }
}

void RelevantMessage::AdviceStart(GuardResult const& outcome, std::uint64_t body, MIMEType::Type type,
                                  bool targeted, bool failedNow, bool expiredNow, bool tryDelay, bool completion,
                                  bool continueOnErrors, bool applicableNow, bool became, bool sub,
                                  bool clearChildren) {
  result = outcome;
  bodyOffset = body;
  contentType = type;
  beenTargeted = targeted;
  failed = failedNow;
  expired = expiredNow;
  tryDelayPresent = tryDelay;
  runToCompletion = completion;
  continueOnError = continueOnErrors;
  applicable = applicableNow;
  becameApplicable = became;
  subAction = sub;
  clearChildApplicability = clearChildren;
  keepReading = false;
}

void RelevantMessage::AdviceEnd(std::uint64_t) { keepReading = false; }

RelevanceRecordResult RelevantMessage::Outcome() const {
  RelevanceRecordResult out;
  out.result = result;
  out.beenTargeted = beenTargeted;
  out.failed = failed;
  out.expired = expired;
  out.applicable = applicable;
  out.becameApplicable = becameApplicable;
  out.subAction = subAction;
  out.clearChildApplicability = clearChildApplicability;
  out.tryDelayPresent = tryDelayPresent;
  out.runToCompletion = runToCompletion;
  out.continueOnError = continueOnError;
  return out;
}
