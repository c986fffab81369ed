/*
 * Runs another program as the UI's child and stands between it and the agent. RefreshApplication
 * starts the program on two pipes and steps the opening exchange of ReadyForData; FinishAttempt
 * closes that exchange, sends the child the session's state and reports the outcome to the agent.
 * After that the Relay calls carry the agent's messages to the child, and ProcessUIMessages
 * carries the child's to the agent. The flag m_exchangePending ties these together: while it is
 * set, documents for the child are held back and the child's own output is left to the exchange.
 */
#include "ClientUI/ChildUI/ChildUISession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/Stores/RequestHistory.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Processes/FileDescriptors/FileDescriptors.h"
#include "Strings/FormatOverrides.h"
#include "Strings/UFormat.h"

namespace {

constexpr char kStartedFormat[] = "ZLNClientUI: Started child UI application '{a}'.";
constexpr char kFailedFormat[] = "ZLNClientUI: Failed to start child UI application '{a}', Error: {b}, OSError: {c}.";
// Serves twice in AnswerReady: a child whose lowest version is above it is refused, and a higher
// upper end is cut to it.
constexpr std::uint32_t kHighestNewVersion = 3;

std::string Text(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

template <typename Messages>
std::string ChildDocument(Messages const& list) {
  return Text(ConvertListToXML(list, "ClientToUI"));
}

// Inside the new child only, before the program runs: system calls only.
[[noreturn]] void ChildErrorExit(char const* message, int descriptor, int error) {
  // The message goes down the pipe the parent reads the child's output from, followed by the error
  // number; the function does not return, so a caller needs no clean-up after it.
  std::size_t length = 0;
  while (message[length] != '\0') ++length;
  MacintoshPlatform::WritePipe(descriptor, message, length);
  // " (%d)\n", written by hand: no formatting library call is safe here.
  char number[16];
  // Filled from the end backwards: error 13 puts down the newline, ")", "3", "1", "(" and the
  // space, which reads " (13)". The longest case, the lowest int with its sign, takes 15 of the 16
  // bytes.
  std::size_t at = sizeof number;
  number[--at] = '\n';
  number[--at] = ')';
  // Negated as unsigned, since negating the lowest int as an int would overflow.
  unsigned value = error < 0 ? 0u - unsigned(error) : unsigned(error);
  do {
    number[--at] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (error < 0) number[--at] = '-';
  number[--at] = '(';
  number[--at] = ' ';
  MacintoshPlatform::WritePipe(descriptor, number + at, sizeof number - at);
  ::close(descriptor);
  // The failed child stays for a while, as a program that started and ended would.
  ::sleep(30);
  ::_exit(-1);
}

void CloseAll(std::initializer_list<int> descriptors) {
  for (int const descriptor : descriptors)
    if (descriptor >= 0) ::close(descriptor);
}

// The offer as the agent announced it, rebuilt from what the store kept.
OfferNotification Announcement(Offer const& offer) {
  // The child gets a stored offer as if it were new, so `announce` is set whatever the agent said
  // at the time. The store only knows whether there are subactions, so the count is 0 or 1 and not
  // their number.
  OfferNotification notification;
  notification.id = offer.ID;
  notification.title = offer.Title;
  notification.category = offer.Category;
  notification.announce = true;
  notification.hidden = offer.Hidden;
  notification.isGroup = offer.IsGroup;
  notification.relevant = offer.Relevant;
  notification.beenAccepted = offer.BeenAccepted;
  notification.subactionCount = offer.HasSubactions ? 1 : 0;
  notification.subactionIDs = offer.SubactionIds;
  notification.postActionBehavior = offer.PostActionBehavior;
  notification.metadata = offer.MetaData;
  notification.correlationTag = offer.CorrelationTag;
  notification.actionStateString = offer.ActionStateString;
  notification.actionIssueDate = offer.ActionIssueDate;
  notification.contentID = offer.ContentID;
  notification.siteURL = offer.SiteURL;
  notification.tags.tags = offer.ActionTags;
  notification.endsOn = offer.EndsOn;
  return notification;
}

template <typename Map>
auto Values(Map const& map) {
  std::vector<typename Map::mapped_type> values;
  values.reserve(map.size());
  for (auto const& [id, value] : map) values.push_back(value);
  return values;
}

// A notification without a destination is for everyone; one with a destination must carry the same
// name that PassOnToAgent puts on the child's requests.
bool ForTheChild(ProgressNotification const& notification) {
  return notification.destination.IsNull() ||
         AsStringView(notification.destination->Ref()) == std::string_view(kChildUIOriginator);
}

// The elements of one kind among the root's children, in document order; one that does not read
// is passed over.
template <typename Message>
std::vector<Message> ReadAll(XMLElement const& root) {
  std::vector<Message> list;
  for (XMLElement const& child : root.Children()) {
    if (AsStringView(child.Name()) != std::string_view(Message::kElement)) continue;
    // Caught per element, so one that fails to load costs neither its neighbours nor the rest of
    // the document.
    try {
      list.push_back(LoadMessage<Message>(child));
    } catch (std::exception const&) {
    }
  }
  return list;
}

}  // namespace

// Without a program path the mode counts as 0, whatever the session says, and RefreshApplication
// does nothing.
ChildUISession::ChildUISession(ClientUISession& session, ChildUIServices services)
    : m_session(session),
      m_services(std::move(services)),
      m_programPath(session.SelfServiceApp()),
      m_selfServiceMode(session.SelfServiceApp().IsNull() ? 0 : session.SelfServiceMode()),
      m_selfServiceVersion3(session.SelfServiceVersion3()) {}

// Resets the writer ahead of the reader, whatever order the members are declared in.
ChildUISession::~ChildUISession() {
  m_writer.reset();
  m_reader.reset();
}

// Meant to be called again and again; no call waits for the child. A call either steps a pending
// exchange or, once per check interval, looks at the pipes and starts the program anew if one of
// them has ended.
void ChildUISession::RefreshApplication() {
  if (m_programPath.IsNull()) return;
  Instant const now = m_session.Now();
  // A pending exchange is stepped on every call and is not held to the check interval.
  if (m_exchangePending) {
    ChildStartResult result;
    if (StepReadyExchange(now, result)) FinishAttempt(result);
    return;
  }
  // The first half covers a clock that was set back: without it no check would run until the clock
  // had caught up with the last one.
  if (!(now < m_lastCheck || now >= m_lastCheck + kCheckInterval)) return;
  m_lastCheck = now;

  // One ended side is enough for a new start: the other is then replaced along with it, as both
  // belong to the same process.
  if (m_reader && m_reader->ThreadFinished()) m_reader.reset();
  if (m_writer && m_writer->ThreadFinished()) m_writer.reset();
  if (m_reader && m_writer) return;

  // Each is made before the one it replaces goes.
  auto reader = std::make_unique<PipeReader>();
  auto writer = std::make_unique<PipeWriter>();
  m_reader = std::move(reader);
  m_writer = std::move(writer);
  m_held.clear();

  ChildStartResult const started = StartApplication();
  // No exchange was begun, but the attempt is still finished here, so that the agent hears of the
  // failure.
  if (started.code != ChildStartResult::kSuccess) {
    FinishAttempt(started);
    return;
  }
  // From here on ToChild holds documents back. The first step follows at once; if the child has
  // not answered yet it returns false and later calls carry on.
  m_exchangePending = true;
  m_exchangeStart = now;
  ChildStartResult result;
  if (StepReadyExchange(now, result)) FinishAttempt(result);
}

// Forks and runs the program with its standard input and output on two pipes. A failure in the
// parent is returned as the step that failed with its errno. A failure in the child can't be
// returned: it goes down the output pipe as text, or, when execvp fails, shows only as output that
// ends without an answer.
ChildStartResult ChildUISession::StartApplication() {
  // Everything the child needs is made before the fork: after it, the child of a threaded
  // process may only make system calls.
  AutoNullTerminated<Local8Bit> const path = MakeLocalString(m_programPath->Ref());
  char const* const program = reinterpret_cast<char const*>(path.Get());
  // The program gets its own path as the only argument; execvp needs the null at the end.
  char* const arguments[] = {const_cast<char*>(program), nullptr};

  // Close-on-exec from the start: no other program the UI starts meanwhile inherits them.
  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  if (::pipe2(toChild, O_CLOEXEC) != 0) return {ChildStartResult::kToChildPipe, errno};
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    // Saved first, because the closes that follow may overwrite errno.
    int const error = errno;
    CloseAll({toChild[0], toChild[1]});
    return {ChildStartResult::kFromChildPipe, error};
  }
  // Taken before the fork, so that the child needs only the finished number.
  int const tableSize = HighestFileDescriptor();
  pid_t const child = ::fork();
  if (child < 0) {
    int const error = errno;
    CloseAll({toChild[0], toChild[1], fromChild[0], fromChild[1]});
    return {ChildStartResult::kFork, error};
  }
  if (child == 0) {
    // If the child kept this write end, its standard input would never end, even after the UI had
    // closed its own side.
    if (::close(toChild[1]) != 0) ChildErrorExit("Child close of 'to child' write pipe failed", fromChild[1], errno);
    if (::close(fromChild[0]) != 0)
      ChildErrorExit("Child close of 'from child' read pipe failed", fromChild[1], errno);
    // dup2 gives a copy without the close-on-exec flag, so the original can go. If the pipe
    // already sits on 0, a dup2 onto itself would leave the flag set and the close would lose the
    // input, so only the flag is cleared.
    if (toChild[0] != 0) {
      if (::dup2(toChild[0], 0) < 0) ChildErrorExit("Child dup stdin failed", fromChild[1], errno);
      if (::close(toChild[0]) != 0) ChildErrorExit("Child close of 'to child' read pipe failed", fromChild[1], errno);
    } else if (::fcntl(0, F_SETFD, 0) != 0) {
      ChildErrorExit("Child dup stdin failed", fromChild[1], errno);
    }
    // The same for the output. Once the copy is made, descriptor 1 is the pipe, which is why the
    // failed close reports there.
    if (fromChild[1] != 1) {
      if (::dup2(fromChild[1], 1) < 0) ChildErrorExit("Child dup stdout failed", fromChild[1], errno);
      if (::close(fromChild[1]) != 0) ChildErrorExit("Child close of 'from child' write pipe failed", 1, errno);
    } else if (::fcntl(1, F_SETFD, 0) != 0) {
      ChildErrorExit("Child dup stdout failed", 1, errno);
    }
    // Whatever else the UI holds (its agent sockets, the toolkit's descriptors) stays behind.
    CloseFileDescriptors(3, tableSize, nullptr, 0);
    ::execvp(program, arguments);
    ::_exit(1);
  }

  // With the parent's copy of the read end gone, a write fails once the child has ended instead of
  // filling a pipe that nobody reads.
  if (::close(toChild[0]) != 0) {
    int const error = errno;
    CloseAll({toChild[1], fromChild[0], fromChild[1]});
    return {ChildStartResult::kCloseToChild, error};
  }
  // As long as the parent held this write end, its reader would not see the end of the output when
  // the child exits.
  if (::close(fromChild[1]) != 0) {
    int const error = errno;
    CloseAll({toChild[1], fromChild[0]});
    return {ChildStartResult::kCloseFromChild, error};
  }
  m_child = child;
  // Told before the exchange begins, so the process id is known even if the child never answers.
  if (m_services.childStarted) m_services.childStarted(child);
  m_writeDescriptor = toChild[1];
  m_readDescriptor = fromChild[0];
  m_writer->LaunchWriteThread(m_writeDescriptor);
  m_reader->LaunchReadThread(m_readDescriptor);
  return {};
}

// Takes one step without waiting. True means the exchange is over, with its outcome in `result`;
// false means it is still open, `result` is untouched and the caller should come back.
bool ChildUISession::StepReadyExchange(Instant now, ChildStartResult& result) {
  if (!m_reader || !m_writer) {
    result = {ChildStartResult::kNotReady, 0};
    return true;
  }
  // Looked at before the queue is drained: once the thread has ended, all it read is queued.
  bool const outputEnded = m_reader->ThreadFinished();
  while (std::unique_ptr<XMLElement const> const document = m_reader->GetFirstMessage()) {
    XMLElement const* element = nullptr;
    for (XMLElement const& child : document->Children()) {
      if (AsStringView(child.Name()) == std::string_view(ReadyForData::kElement)) {
        element = &child;
        break;
      }
    }
    // A document without one is dropped; of several, the first counts.
    if (element == nullptr) continue;
    ReadyForData answer;
    result = AnswerReady(*element, m_selfServiceMode, m_selfServiceVersion3, answer);
    // A refused child is sent nothing; the refusal shows only in the result.
    if (result.code == ChildStartResult::kSuccess) SendToUI(*m_writer, ChildDocument(std::vector<ReadyForData>{answer}));
    return true;
  }
  // Tested after the queue, so an answer that arrived just before the output ended or the time ran
  // out still counts. A clock set back to before the start also ends the exchange, since the time
  // waited can no longer be told.
  if (outputEnded || now < m_exchangeStart || now >= m_exchangeStart + kReadyWait) {
    result = {ChildStartResult::kNotReady, 0};
    return true;
  }
  return false;
}

// Settles the protocol version and touches no member. With mode 0 the version is 1. Otherwise it
// is the child's upper end, at most 3: an offer of 1 to 5 gives 3, 1 to 2 gives 2, and 1 to 1 is a
// mismatch. When `version3` is set, nothing but 3 will do, so mode 0 is then a mismatch as well.
ChildStartResult ChildUISession::AnswerReady(XMLElement const& ready, std::uint32_t selfServiceMode, bool version3,
                                             ReadyForData& answer) {
  ReadyForData offered;
  // Set ahead of the load, so that a field the load leaves alone counts as 1.
  offered.protocolVersionMin = offered.protocolVersionMax = 1;
  offered.newProtocolVersionMin = offered.newProtocolVersionMax = 1;
  try {
    XMLLoad(ready, offered);
  } catch (std::exception const&) {
    return {ChildStartResult::kNotReady, 0};
  }
  // The old protocol must be exactly 1. The new range must touch 1 to 3: a lower end of 4 or an
  // upper end of 0 is refused.
  if (offered.protocolVersionMin != 1 || offered.protocolVersionMax != 1 ||
      offered.newProtocolVersionMin > kHighestNewVersion || offered.newProtocolVersionMax == 0)
    return {ChildStartResult::kNotReady, 0};
  std::uint32_t chosen = 1;
  if (selfServiceMode != 0) {
    chosen = std::min(offered.newProtocolVersionMax, kHighestNewVersion);
    if (chosen < 2) return {ChildStartResult::kVersionMismatch, 0};
  }
  if (chosen != 3 && version3) return {ChildStartResult::kVersionMismatch, 0};
  // The child's own element goes back to it with the range narrowed to one version: an offer of 1
  // to 3 settled at 3 returns as 3 to 3.
  answer = offered;
  answer.newProtocolVersionMin = answer.newProtocolVersionMax = chosen;
  return {};
}

// Ends an attempt, whether it worked or not. The order matters to the child: first the session's
// state, then the documents held meanwhile, so that an update does not arrive before the state it
// changes.
void ChildUISession::FinishAttempt(ChildStartResult result) {
  // Cleared before SendStartState, whose documents go through ToChild and would otherwise be held
  // instead of sent.
  m_exchangePending = false;
  bool const failed = result.code != ChildStartResult::kSuccess;
  if (!failed) SendStartState();
  ChildUIAppState state;
  state.failed = failed;
  SendToClient(m_session.Writer(), state);

  FormatOverrideContext const none;
  std::string const program(AsStringView(m_programPath->Ref()));
  // Each start is logged, but of several failures in a row only the first, since attempts can
  // repeat at every check. The state message above goes to the agent each time.
  if (!failed) {
    SendLogLine(Text(MakeUString(UFormat(UTF8Ref(kStartedFormat), UTF8Ref(kStartedFormat), none).With(program))));
    m_lastWasFailed = false;
  } else if (!m_lastWasFailed) {
    std::string const code = std::to_string(result.code);
    std::string const error = std::to_string(result.osError);
    SendLogLine(Text(MakeUString(
        UFormat(UTF8Ref(kFailedFormat), UTF8Ref(kFailedFormat), none).With(program).With(code).With(error))));
    m_lastWasFailed = true;
  }

  // What the agent sent during the exchange follows, as it would have after a wait.
  std::deque<std::string> held;
  // Swapped out first, so that m_held is empty again even if there is no writer left to send to.
  held.swap(m_held);
  if (!m_writer) return;
  for (std::string& text : held) SendToUI(*m_writer, text);
}

// Brings a freshly started child up to what the session knows now. The initialisation data, sent
// only in a self-service mode, goes ahead of the offers, requests and scripts; an empty list sends
// no document.
void ChildUISession::SendStartState() {
  if (m_selfServiceMode != 0) {
    InitializationInfo info;
    info.CopyPersistentData(m_session.PersistentStartupData());
    info.LoadSupportFiles(m_session.TopLevelSupportFiles(), m_session.SubfolderSupportFiles());
    ToChild(ChildDocument(std::vector<InitializationInfo>{info}));
  }
  std::vector<OfferNotification> offers;
  for (auto const& [id, offer] : m_session.Offers().Offers()) offers.push_back(Announcement(offer));
  if (!offers.empty()) ToChild(ChildDocument(offers));
  // Whatever the self-service mode.
  std::vector<ActionRequest> const requests = Values(m_session.ActionRequests().Actions());
  if (!requests.empty()) ToChild(ChildDocument(requests));
  std::vector<ActionScript> const scripts = Values(m_session.ActionScripts().Scripts());
  if (!scripts.empty()) ToChild(ChildDocument(scripts));
}

void ChildUISession::SendLogLine(std::string const& text) {
  UILogMessage line;
  line.message = UIText(UTF8Ref(text));
  line.isDebug = false;
  SendToClient(m_session.Writer(), line);
}

void ChildUISession::ToChild(std::string text) {
  if (!m_writer) return;
  if (!m_exchangePending) {
    SendToUI(*m_writer, text);
    return;
  }
  // At the limit the newest document is dropped and the ones already held are kept, so their order
  // stays intact.
  if (m_held.size() < kHeldDocumentLimit) m_held.push_back(std::move(text));
}

// Tests for a writer and an empty list before converting, so nothing is turned into XML that would
// go nowhere.
template <typename Message>
void ChildUISession::Forward(std::vector<Message> const& list) {
  if (!m_writer || list.empty()) return;
  ToChild(ChildDocument(list));
}

// Sends the root's elements of one kind to the agent as one document, then repeats in the session
// what the user did in the child: accepted offers are marked, and a new remind interval or time is
// taken over.
template <typename Message>
void ChildUISession::PassOnToAgent(XMLElement const& root, bool withOriginator) {
  std::vector<Message> list = ReadAll<Message>(root);
  if (list.empty()) return;
  // Decided at compile time, because only messages derived from UIOriginator have an originator to
  // set.
  if constexpr (std::is_base_of_v<UIOriginator, Message>) {
    if (withOriginator)
      for (Message& message : list) message.SetOriginator(UTF8Ref(kChildUIOriginator));
  }
  SendToClient(m_session.Writer(), Text(ConvertToUIToClientXML(list)));

  if constexpr (std::is_same_v<Message, ActionTaken>) {
    std::vector<std::uint64_t> ids;
    for (ActionTaken const& taken : list) ids.push_back(taken.id);
    m_session.Offers().UpdateOfferBeenAccepted(ids);
  } else if constexpr (std::is_same_v<Message, ::RemindInterval>) {
    // Of several in one document the agent gets all, but the session takes the first.
    m_session.UpdateRemindInterval(list.front().timeInterval);
  } else if constexpr (std::is_same_v<Message, ::RemindTime>) {
    m_session.UpdateRemindTime(static_cast<Instant>(list.front().timeObject));
  }
}

void ChildUISession::ProcessUIMessages() {
  // During the exchange the queue belongs to StepReadyExchange; draining it here could swallow the
  // child's ReadyForData.
  if (!m_reader || m_exchangePending) return;
  while (std::unique_ptr<XMLElement const> const document = m_reader->GetFirstMessage())
    PassOnChildDocument(*document);
}

// Goes through the document once per kind, so the agent gets the elements grouped in this order
// and not as the child mixed them. A kind not listed here is not passed on.
void ChildUISession::PassOnChildDocument(XMLElement const& root) {
  PassOnToAgent<ActionTaken>(root, true);
  PassOnToAgent<HideOfferMessage>(root, false);
  PassOnToAgent<RequestActionHistory>(root, true);
  PassOnToAgent<RequestHistoryRange>(root, true);
  PassOnToAgent<DescriptionRequest>(root, true);
  PassOnToAgent<ActionProgressRequest>(root, true);
  PassOnToAgent<DownloadProgressRequest>(root, true);
  PassOnToAgent<LoadRequest>(root, true);
  PassOnToAgent<ClientUIVisibility>(root, true);
  PassOnToAgent<::RemindInterval>(root, true);
  PassOnToAgent<::RemindTime>(root, true);
  PassOnToAgent<UILogMessage>(root, true);
  PassOnToAgent<ActionRetry>(root, true);
}

void ChildUISession::RelayOffers(std::vector<OfferNotification> const& offers,
                                 std::vector<OfferDescription> const& descriptions) {
  // Two separate documents, with the offers ahead of the descriptions.
  Forward(offers);
  Forward(descriptions);
}

void ChildUISession::Relay(std::vector<ProgressNotification> const& list) {
  if (!m_writer) return;
  for (ProgressNotification const& notification : list) {
    if (!ForTheChild(notification)) continue;
    // A copy: the session routes the list as it came.
    ProgressNotification passed = notification;
    // The destination has done its work in the filter above, so the child gets the notification
    // without one.
    passed.destination = NullOr<UIText>();
    ToChild(ChildDocument(std::vector<ProgressNotification>{passed}));
  }
}

// Unlike progress notifications, the lists below go to the child whole, without a look at whom
// they are meant for.
void ChildUISession::Relay(std::vector<ActionRequest> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<RemoveRequest> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<MessageRequest> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<PageAvailable> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<MainDialogEnable> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<TrayModeMessage> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<BalloonModeMessage> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<ActionRunningTray> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<ActionHistoryInfo> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<QuietModeStart> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<QuietModeEnd> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<ActionProgress> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<DownloadProgress> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<StartingDownload> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<ActionScript> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<OfferRelevanceChange> const& list) { Forward(list); }
void ChildUISession::Relay(std::vector<SiteCorvaneTagsNotification> const& list) { Forward(list); }

// Returns the port type, so that a caller can hold the session without knowing the class behind
// it.
std::unique_ptr<ChildUISessionPort> MakeChildUISession(ClientUISession& session, ChildUIServices services) {
  return std::make_unique<ChildUISession>(session, std::move(services));
}
