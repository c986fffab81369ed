#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/UIChannel/Dashboard/Instructions/PageReferences.h"
#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Interruption.h"
#include "Core/MainThread.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Files/TemporaryLocations.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Processes/FileDescriptor.h"

namespace {

constexpr unsigned char kErrorOpen[] = {'&', 'l', 't', ';'};
constexpr unsigned char kErrorClose[] = {'&', 'g', 't', ';'};
constexpr char kFailureLine[] = "Relevance Preprocessing failed for the following Client Dashboard: ";
constexpr std::size_t kReadChunk = 64 * 1024;

void ThrowOnStopRequest() {
  if (ControlManager::The().GetStopRequest()) throw StopRequest();
}

InspectorContext const& EvaluationContext() {
  if (AdviceListReceiver::context == nullptr) throw NoInspectorContext();
  return *AdviceListReceiver::context;
}

TimingInspectorInterrupterPort* TimingPort() {
  return dynamic_cast<TimingInspectorInterrupterPort*>(AdviceListReceiver::context);
}

// The page's bytes, in chunks, into the receiver: Start, the bytes, ReceiveEnd. The page is
// opened without following a link at its name and without waiting on a pipe; only a regular
// file of at most kMaxPageBytes is read.
void ReadPage(FileLocation const& page, DataReceiver& receiver) {
  page.RequireNonEmpty();
  std::string const path(AsStringView(page.Path()));
  FileDescriptor const file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) {
    int const error = errno;
    if (error == ENOENT) throw FileNotFoundError(page, error);
    throw FileIOError(page, error);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) throw FileIOError(page, errno);
  if (!S_ISREG(info.st_mode)) throw FileIOError(page, EINVAL);
  if (std::uint64_t(info.st_size) > kMaxPageBytes) throw DashboardPageTooLarge();

  receiver.Start();
  std::unique_ptr<unsigned char[]> const buffer(new unsigned char[kReadChunk]);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t const got = ::read(file.Get(), buffer.get(), kReadChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileIOError(page, errno);
    }
    if (got == 0) break;
    // The file may grow while it is read: the bound holds for what is read, too.
    total += std::uint64_t(got);
    if (total > kMaxPageBytes) throw DashboardPageTooLarge();
    receiver.Receive(ConstData(buffer.get(), std::size_t(got)));
  }
  receiver.ReceiveEnd();
}

// The scanner with the evaluator registered under both spellings, over the result text, in an
// evaluation outside any site.
class Preprocessor {
 public:
  Preprocessor() : m_site(AdviceList::TheAdviceList(), nullptr, 0, false), m_evaluator(m_appender) {
    m_appender(m_result);
    m_scanner(m_appender);
    m_scanner.RegisterEvaluator(ConstData(std::string_view("Relevance")), m_evaluator);
    m_scanner.RegisterEvaluator(ConstData(std::string_view("relevance")), m_evaluator);
  }

  DataReceiver& Scanner() { return m_scanner; }
  std::string Take() { return std::move(m_result); }

 private:
  NewEvaluationContext m_site;
  std::string m_result;
  StringAppender m_appender;
  PageAvailableProcessingInstructionEvaluator m_evaluator;
  ProcessingInstructionReceiver m_scanner;
};

void LogFailure(FileLocation const& source) {
  std::string text = kFailureLine;
  text += AsStringView(source.Path());
  Log::MakeEntry(UTF8Ref(text));
}

}  // namespace

void PageAvailableProcessingInstructionEvaluator::Start() { m_expression.clear(); }

void PageAvailableProcessingInstructionEvaluator::Receive(ConstData data) {
  m_expression.append(reinterpret_cast<char const*>(data.begin()), data.size());
}

void PageAvailableProcessingInstructionEvaluator::ReceiveEnd() {
  ThrowOnStopRequest();
  RelevanceStringEvaluation results;
  try {
    results = EvaluateString(EvaluationContext(), UTF8Ref(m_expression), "html");
  } catch (RelevanceStringEvaluationError const& error) {
    m_output.Receive(ConstData(kErrorOpen, sizeof kErrorOpen));
    m_output.Receive(ConstData(error.uwhat()));
    m_output.Receive(ConstData(kErrorClose, sizeof kErrorClose));
    return;
  }
  for (auto const& value : results.values) {
    ThrowOnStopRequest();
    m_output.Receive(ConstData(value.Ref()));
  }
}

TimingInspectorInterrupterPortSetTimer::TimingInspectorInterrupterPortSetTimer(TimeInterval const& interval) {
  try {
    if (TimingInspectorInterrupterPort* const port = TimingPort()) port->SetTimeout(interval);
  } catch (...) {
  }
}

TimingInspectorInterrupterPortSetTimer::~TimingInspectorInterrupterPortSetTimer() {
  try {
    if (TimingInspectorInterrupterPort* const port = TimingPort()) port->SetTimeout(TimeInterval());
  } catch (...) {
  }
}

TimeInterval DashboardEvaluationLimit() {
  std::uint32_t const seconds =
      MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_DashboardEvalSeconds);
  return TimeInterval::FromSeconds(std::int64_t(seconds));
}

std::string PreprocessRelevance(FileLocation const& source) {
  RequireMainThread();
  Preprocessor preprocessor;
  ReadPage(source, preprocessor.Scanner());
  return preprocessor.Take();
}

void PreprocessRelevance(FileLocation const& source, FileLocation const& destination) {
  try {
    ForceNonexistenceWithRetry(destination, ClientFileRetryLog::The());
    {
      // A missing page is no failure: there is nothing to show.
      struct stat info {};
      std::string const path(AsStringView(source.Path()));
      if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return;
    }
    std::string const text = PreprocessRelevance(source);
    // Written beside the destination under a name of its own, made safe on disk, then renamed
    // into place: a reader never sees half a page.
    FileLocation const written = CreateUniqueFileLocation(destination.Parent(), UTF8Ref(".page"));
    try {
      FileWritingPath output(written, FileWritingPath::OpenExistingFile{}, FinalLink::Refuse);
      FileWriter writer(output, 0);
      writer << ConstData(std::string_view(text));
      output.Close();
      // Readable like the cache's other files (the unique name is made private).
      if (::chmod(std::string(AsStringView(written.Path())).c_str(), 0644) != 0) throw FileIOError(written, errno);
      SyncFile(written);
      if (::rename(std::string(AsStringView(written.Path())).c_str(),
                   std::string(AsStringView(destination.Path())).c_str()) != 0)
        throw FileIOError(destination, errno);
    } catch (...) {
      ForceNonexistence(written);
      throw;
    }
  } catch (...) {
    LogFailure(source);
    try {
      ForceNonexistenceWithRetry(destination, ClientFileRetryLog::The());
    } catch (...) {
    }
  }
}

std::string PreprocessHTMLEscapedRelevance(std::string_view text) {
  RequireMainThread();
  TimingInspectorInterrupterPortSetTimer const limit(DashboardEvaluationLimit());
  Preprocessor preprocessor;
  DataReceiver& scanner = preprocessor.Scanner();
  scanner.Start();
  scanner.Receive(ConstData(text));
  scanner.ReceiveEnd();
  return preprocessor.Take();
}

void MakePageAvailable(std::string_view reference, std::string_view tab, std::uint32_t routing) {
  try {
    std::string const page = ParseHref(reference);
    if (page.empty()) return;
    // Both name one component below the cache: neither may climb out of it or name a path.
    if (!IsPlainPageName(page)) return;
    bool const extended = IsExtendedTab(tab);
    if (extended && !IsPlainPageName(tab)) return;
    TimingInspectorInterrupterPortSetTimer const limit(DashboardEvaluationLimit());
    FileLocation folder = StoragePath::GetUICacheLocation();
    if (extended) folder = folder.Child(FileName(UTF8Ref(tab)));
    std::string content = PreprocessRelevance(folder.Child(FileName(UTF8Ref(page))));
    WriteToIOMan(std::make_unique<UIPageAvailableData>(std::move(content), std::string(tab), routing));
  } catch (...) {
  }
}
