#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/Stopwatch.h"
#include "Files/FileErrors.h"
#include "Files/ReservedNames.h"
#include "Formats/XML/XMLTreeParser.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace {

// A compliance document is the site's content; its size is bounded all the same.
constexpr std::size_t kMaximumComplianceDocumentBytes = std::size_t(16) << 20;

// The document's name is one name inside the site's "__Compliance" folder, opened without
// following a link out of it; anything else counts as a missing file.
std::string ReadComplianceDocument(std::string const& siteFolder, std::string const& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw FileNotFoundError();
  std::string const folder = siteFolder + "/" + std::string(AsStringView(cRESERVED_DIRECTORY_COMPLIANCE_DOCS));
  int const dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) throw FileNotFoundError();
  int const fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  ::close(dir);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) throw FilePermissionError();
    throw FileNotFoundError();
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw FileNotFoundError();
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t const n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw FileIOError(errno);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaximumComplianceDocumentBytes) {
      ::close(fd);
      throw ClientComplianceDocReadFailure();
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Blanks are skipped; any other character, or a value past 32 bits, gives 0.
std::uint32_t DigitsToUint32(std::string const& text) {
  std::uint64_t value = 0;
  for (char const c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view View(UStringRef<UTF8> const& ref) { return AsStringView(ref); }

}  // namespace

struct ClientAPIManager::Document {
  XMLTreeParserPL parser;
  XMLElementPL::ChildList const* children = nullptr;
  XMLElementPL::ChildList::const_iterator next;
};

ComplianceItemValues EvaluateComplianceExpression(std::string const& expression, InspectorContext* context) {
  ComplianceItemValues result;
  StringGuardReceiver receiver(context);
  unsigned char storage[256];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  std::string_view typeName;
  TimeInterval parseTime;
  auto const message = [&messages] {
    ConstData const text = messages.Message();
    return std::string(reinterpret_cast<char const*>(text.begin()), text.size());
  };
  bool const parsed = RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref(expression), receiver, typeName,
                                                                      parseTime, messages,
                                                                      [] { UpdateClientProcessTableFlag(); });
  result.typeName = typeName;
  result.time = static_cast<std::uint64_t>(parseTime.Microseconds());
  if (!parsed) {
    result.ok = false;
    result.message = message();
    return result;
  }
  try {
    for (void const* value = receiver.evaluator.FirstValue(); value != nullptr; value = receiver.evaluator.NextValue())
      result.values.emplace_back(View(static_cast<inspector_string const*>(value)->Ref()));
  } catch (CannotEvaluateNow const&) {
    throw;
  } catch (...) {
    messages.HandleEvaluationException();
    receiver.evaluator.Reset();
    result.ok = false;
    result.message = message();
  }
  return result;
}

ClientAPIManager& ClientAPIManager::The() {
  static ClientAPIManager manager(new ClientAPIThread(MacintoshPlatform::OptionsManager::GetClientAPIPollingMilliseconds()));
  return manager;
}

ClientAPIManager::ClientAPIManager(ClientAPIThread* thread) : m_thread(thread) {
  if (thread != nullptr) m_thread.Run();
}

ClientAPIManager::~ClientAPIManager() {
  if (ClientAPIThread* const thread = Thread()) thread->Stop();
}

ClientAPIThread* ClientAPIManager::Thread() const { return static_cast<ClientAPIThread*>(m_thread.GetThreadable()); }

void ClientAPIManager::SetServices(ClientAPIServices services) { m_services = std::move(services); }

std::uint32_t ClientAPIManager::GetPendingActionID() { return std::exchange(m_pendingActionID, 0); }

bool ClientAPIManager::IsProcessingRequestFast() const {
  return m_processingRequest && (m_currentRequest.flags & kComplianceFlagIdleSpeed) == 0;
}

bool ClientAPIManager::HasWork() const {
  if (m_processingRequest) return true;
  ClientAPIThread* const thread = Thread();
  return thread != nullptr && thread->HasNewRequest();
}

void ClientAPIManager::UpdatePollingIntervalMilliseconds() {
  if (ClientAPIThread* const thread = Thread())
    thread->SetPollingIntervalMilliseconds(MacintoshPlatform::OptionsManager::GetClientAPIPollingMilliseconds());
}

void ClientAPIManager::Pause() {
  if (ClientAPIThread* const thread = Thread()) thread->Pause();
}

void ClientAPIManager::Resume() {
  if (ClientAPIThread* const thread = Thread()) thread->Resume();
}

void ClientAPIManager::ResetAPIState() {
  m_waitingForActionManager = false;
  m_pendingActionID = 0;
  m_response.Reset();
  m_document.reset();
  m_processingRequest = false;
  m_waitingForGather = false;
  m_waitingForEvaluation = false;
  m_evaluationDone = false;
  m_initChangeDetection = false;
  m_adviceListFilesMissing = false;
  m_flagProgressPercent = 0;
  m_adviceListChangeCount = 0;
}

void ClientAPIManager::HandleErrors() {
  std::int32_t code = -21;
  try {
    throw;
  } catch (ClientComplianceResponseReadFailure const&) {
    code = -10;
  } catch (ClientComplianceDocReadFailure const&) {
    code = -11;
  } catch (ClientComplianceDocBadDocumentType const&) {
    code = -12;
  } catch (ClientComplianceDocNoSuchSite const&) {
    code = -13;
  } catch (FileNotFoundError const&) {
    code = -14;
  } catch (ClientComplianceChangingConditions const&) {
    code = -22;
  } catch (DirectoryNotFoundError const&) {
    code = -23;
  } catch (FileLockError const&) {
    code = -24;
  } catch (FilePermissionError const&) {
    code = -25;
  } catch (FileIOError const&) {
    code = -19;
  } catch (...) {
    code = -21;
  }
  ResetAPIState();
  Thread()->SetError(code);
}

void ClientAPIManager::StartOpen() {
  if ((m_currentRequest.flags & kComplianceFlagActionID) != 0) {
    m_pendingActionID = DigitsToUint32(m_currentRequest.doc);
    m_waitingForActionManager = true;
    m_processingRequest = true;
    return;
  }
  if (!m_services.findSiteFolder || !m_services.setGatherAllPending || !m_services.gatherAllPending ||
      !m_services.restartEvaluation || !m_services.changeCount || !m_services.filesMissing || !m_services.evaluate)
    throw ClientAPIServicesMissing();
  std::optional<std::string> const folder = m_services.findSiteFolder(m_currentRequest.url);
  if (!folder) throw ClientComplianceDocNoSuchSite();
  m_initChangeDetection = true;
  std::string const bytes = ReadComplianceDocument(*folder, m_currentRequest.doc);
  m_document = std::make_unique<Document>();
  try {
    m_document->parser.Parse(UTF8Ref(bytes));
  } catch (...) {
    throw ClientComplianceResponseReadFailure();
  }
  if (m_document->parser.HasOpenElements()) throw ClientComplianceResponseReadFailure();
  XMLElementPL const* const root = m_document->parser.Root();
  if (root == nullptr) throw ClientComplianceDocReadFailure();
  if (View(root->name.Ref()) != xTagClientComplianceDocumentRoot) throw ClientComplianceDocBadDocumentType();
  m_document->children = &root->GetElementList();
  m_complianceItemCount = 0;
  for (XMLElementPL const& child : *m_document->children)
    if (View(child.name.Ref()) == xTagClientComplianceItem) ++m_complianceItemCount;
  m_complianceItemOrdinal = 0;
  m_document->next = m_document->children->begin();
  m_processingRequest = true;
  if ((m_currentRequest.flags & kComplianceFlagGatherAll) != 0) {
    m_waitingForGather = true;
    m_services.setGatherAllPending();
    m_flagProgressPercent += 20;
  }
  if ((m_currentRequest.flags & kComplianceFlagEvaluate) != 0) {
    m_waitingForEvaluation = true;
    m_services.restartEvaluation((m_currentRequest.flags & kComplianceFlagIdleSpeed) != 0);
    m_flagProgressPercent += 40;
  }
}

// True while the request waits for the loop.
bool ClientAPIManager::Waiting() {
  ClientAPIThread& thread = *Thread();
  if (m_waitingForActionManager) {
    if (m_pendingActionID != 0) {
      thread.SetProgressPercent(50);
      return true;
    }
    m_waitingForActionManager = false;
    thread.SetProgressPercent(100);
    m_processingRequest = false;
    m_response.progressState = kComplianceStateComplete;
    thread.SetCompleteResponse(m_response);
    return true;
  }
  if (m_waitingForGather) {
    if (m_services.gatherAllPending()) return true;
    thread.SetProgressPercent(20);
    m_waitingForGather = false;
  }
  if (m_waitingForEvaluation) {
    if (!m_evaluationDone) return true;
    thread.SetProgressPercent(m_flagProgressPercent);
    m_waitingForEvaluation = false;
  }
  if (m_initChangeDetection) {
    m_initChangeDetection = false;
    m_adviceListChangeCount = m_services.changeCount();
    m_adviceListFilesMissing = m_services.filesMissing();
  }
  return false;
}

void ClientAPIManager::EvaluateItem(void const* element) {
  auto const& item = *static_cast<XMLElementPL const*>(element);
  ClientComplianceDocumentItem texts;
  for (XMLElementPL const& child : item.GetElementList()) {
    std::string_view const name = View(child.name.Ref());
    std::string text(View(child.text.Ref()));
    if (name == xTagClientComplianceDesignator)
      texts.designator = std::move(text);
    else if (name == xTagClientComplianceExpression)
      texts.expression = std::move(text);
    else if (name == xTagClientComplianceDescription)
      texts.description = std::move(text);
    else if (name == xTagClientComplianceComment)
      texts.comment = std::move(text);
  }
  try {
    ComplianceItemValues const values = m_services.evaluate(m_currentRequest.url, texts.expression);
    std::string const time = std::to_string(values.time);
    for (std::string const& value : values.values)
      m_response.Add(texts.designator, value, values.typeName, time, texts.description, texts.comment);
    if (!values.ok)
      m_response.Add(texts.designator, "Error: " + values.message, "<error>", time, texts.description, texts.comment);
  } catch (CannotEvaluateNow const&) {
    throw ClientComplianceChangingConditions();
  } catch (...) {
    // The item is skipped.
  }
  std::uint64_t const percent =
      m_flagProgressPercent +
      std::uint64_t(m_complianceItemOrdinal) * (100 - m_flagProgressPercent) / std::max<std::uint32_t>(m_complianceItemCount, 1);
  Thread()->SetProgressPercent(static_cast<std::uint32_t>(std::min<std::uint64_t>(percent, 99)));
}

void ClientAPIManager::EvaluateItems(TimeInterval slice) {
  Stopwatch watch;
  watch.Start();
  if (!m_services.findSiteFolder(m_currentRequest.url)) throw ClientComplianceDocNoSuchSite();
  if (!m_document || m_document->children == nullptr) throw ClientComplianceDocReadFailure();
  if (m_adviceListFilesMissing || m_services.changeCount() != m_adviceListChangeCount)
    throw ClientComplianceChangingConditions();
  if (m_services.balanceCpu) m_services.balanceCpu();
  while (m_document->next != m_document->children->end()) {
    if (watch.ElapsedTime() > slice) return;
    if (m_services.balanceCpu) m_services.balanceCpu();
    XMLElementPL const& child = *m_document->next++;
    if (View(child.name.Ref()) != xTagClientComplianceItem) continue;
    ++m_complianceItemOrdinal;
    EvaluateItem(&child);
  }
  m_document.reset();
  m_processingRequest = false;
  m_response.progressState = kComplianceStateComplete;
  Thread()->SetCompleteResponse(m_response);
}

TimeInterval ClientAPIManager::DoWork(TimeInterval slice) {
  Stopwatch watch;
  watch.Start();
  ClientAPIThread* const thread = Thread();
  if (thread == nullptr) return watch.ElapsedTime();
  ClientComplianceRequest request;
  if (thread->GetNewRequest(request)) {
    if (request.type == kClientComplianceTypeClose) {
      EMsg::DebugMessage("ClientAPIManager: Compliance Request: Close");
      ResetAPIState();
      thread->SetProgressPercent(0);
      return watch.ElapsedTime();
    }
    if (request.type == kClientComplianceTypeOpen) {
      EMsg::DebugMessage("ClientAPIManager: Compliance Request: Open");
      ResetAPIState();
      m_currentRequest = request;
      thread->SetProgressPercent(0);
      try {
        StartOpen();
      } catch (...) {
        HandleErrors();
      }
      return watch.ElapsedTime();
    }
  }
  if (!m_processingRequest) return watch.ElapsedTime();
  try {
    if (Waiting()) return watch.ElapsedTime();
    EvaluateItems(slice);
  } catch (...) {
    HandleErrors();
  }
  return watch.ElapsedTime();
}
