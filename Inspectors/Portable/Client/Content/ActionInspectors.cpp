/*
 * Registers the action type with the inspector engine and answers the properties that read it. A
 * lookup through the action context fills an InspectorActionData, which is wrapped in an action;
 * the plain properties then read that stored record, and throw NoSuchObject where it holds no
 * value for them. ActionStatus and ActionDataText derive the status word and the one-line text
 * from the same record, while FingerprintCurrentAction supplies the bytes behind the
 * "CurrentAction" dependency. Walks over offers and header fields keep their position in an
 * iterator object, so a First method has to run before its Next.
 */
#include "Inspectors/Portable/Client/Content/ActionInspectors.h"

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Client/Content/CorvaneInspectors.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Sites/SiteInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

// A const at namespace scope has internal linkage unless it was declared extern before. The header
// does that, so these definitions must stay below its include, or other files could not link to
// them. Each tag opens with a colon and, except the end tag, closes with an equals sign, so the
// colon of the next tag ends the value before it.
char const* const cActionTagPending = ":pending=";
char const* const cActionTagId = ":id=";
// Written with pendingTime, and the next tag with completeTime; a time of zero leaves its tag out.
char const* const cActionTagDateTrue = ":pt=";
char const* const cActionTagDateFalse = ":ct=";
char const* const cActionTagConstrained = ":constrained=";
char const* const cActionTagConstraint = ":constraint=";
char const* const cActionTagSystemConstraint = ":sysconstraint=";
char const* const cActionTagDownloadFailed = ":df=";
char const* const cActionTagFirstActiveCount = ":fac=";
char const* const cActionTagActiveCount = ":ac=";
char const* const cActionTagActiveLineNumber = ":al=";
char const* const cActionTagActiveStartTime = ":ast=";
char const* const cActionTagLastActiveLineNumber = ":lal=";
char const* const cActionTagLastActiveTime = ":lat=";
char const* const cActionTagLastChangeTime = ":lct=";
char const* const cActionTagWaitingForDownloads = ":wfd=";
// The equals sign keeps this apart from ":ac=", so a search for either tag cannot stop at the
// other.
char const* const cActionTagActive = ":act=";
char const* const cActionTagStatus = ":s=";
char const* const cActionTagPendingRestart = ":pr=";
char const* const cActionTagPendingLogin = ":pl=";
char const* const cActionTagActionId = ":aid=";
char const* const cActionTagSubActionOrdinal = ":sao=";
char const* const cActionTagExitCode = ":ec=";
// Ends the last value, so that it too is followed by a colon like the ones before it.
char const* const cActionTagEnd = ":";
char const* const cActionValueTrue = "1";
char const* const cActionValueFalse = "0";
char const* const cActionValueRunning = "Running";
char const* const cActionValueExecuted = "Executed";
char const* const cActionValueNotRelevant = "Not Relevant";
char const* const cActionValueWaiting = "Waiting";
char const* const cActionValueNotExecuted = "Not Executed";
char const* const cActionValueFailed = "Failed";

namespace {

// Codes above this are system constraints; 213 to 215 of them failed downloads.
constexpr unsigned kLastConstraint = 200;
// Both ends are inclusive, and this one is also the base of the reported failure number: 213 gives
// 0, 214 gives 1 and 215 gives 2.
constexpr unsigned kFirstDownloadFailure = 213;
constexpr unsigned kLastDownloadFailure = 215;

InspectorActionContext const& Actions() { return CurrentInspectorContext<InspectorActionContext>(); }

// The text has to be UTF-8. Its length comes from the view, so no terminating zero is needed.
inspector_string TextOf(std::string_view text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(begin, begin + text.size()));
}

bool IsDownloadFailure(unsigned code) { return code >= kFirstDownloadFailure && code <= kLastDownloadFailure; }

// A false flag is written as 0 rather than left out, unlike a zero time in AddTime.
void AddFlag(std::string& text, char const* tag, bool flag) {
  text += tag;
  text += flag ? cActionValueTrue : cActionValueFalse;
}

template <typename Number>
void AddNumber(std::string& text, char const* tag, Number number) {
  text += tag;
  text += std::to_string(number);
}

// Whole seconds since 1970, truncated toward zero, as an unsigned 32-bit number; nothing for 0.
void AddTime(std::string& text, char const* tag, Instant time) {
  // Zero stands for "no time", the same rule TimeOrNothing applies to the properties. The test is
  // on microseconds, so half a second is not zero: it writes the tag with the value 0.
  if (time.Microseconds() == 0) return;
  // The division comes before the narrowing: 1,999,999 microseconds give 1. Narrowing first would
  // cut the microsecond count itself to 32 bits.
  AddNumber(text, tag, static_cast<std::uint32_t>(time.Microseconds() / 1'000'000));
}

}  // namespace

char const* action::TypeName() { return "action"; }

// The order of the tests decides. An active action is "Running" whatever else is set. For one that
// has started before, relevance tells the outcome: still relevant means "Failed", no longer
// relevant means "Executed". A group leader is not judged that way but by its failed flag at the
// end. So a relevant, unconstrained action with firstActiveCount 2 is "Failed", yet a group leader
// with the same values and failed unset is "Executed". The constrained flag counts only while the
// action is relevant. The returned view refers to a string literal, so it stays valid.
std::string_view ActionStatus(InspectorActionData const& data) {
  if (data.active) return cActionValueRunning;
  if (data.relevant) {
    if (data.constrained) return cActionValueWaiting;
    if (data.firstActiveCount == 0) return cActionValueNotExecuted;
    if (!data.groupLeader) return cActionValueFailed;
  } else {
    if (data.firstActiveCount == 0) return cActionValueNotRelevant;
    if (!data.groupLeader) return cActionValueExecuted;
  }
  return data.failed ? cActionValueFailed : cActionValueExecuted;
}

// Builds the line in a fixed order of tags. Times that are zero, constraint details of an
// unconstrained action, group leader fields and a missing exit code are left out, so the set of
// tags varies from record to record and a reader cannot go by position.
std::string ActionDataText(InspectorActionData const& data) {
  std::string text;
  AddFlag(text, cActionTagPending, data.relevant);
  AddNumber(text, cActionTagId, data.id);
  AddTime(text, cActionTagDateTrue, data.pendingTime);
  AddTime(text, cActionTagDateFalse, data.completeTime);
  AddFlag(text, cActionTagConstrained, data.constrained);
  if (data.constrained) {
    // One code is split over up to three tags. Code 150 gives ":constraint=150" alone; 201 gives
    // ":constraint=0:sysconstraint=1"; 214 gives ":constraint=0:sysconstraint=14:df=1". The
    // subtractions are unsigned and cannot wrap, because each runs only after its lower bound was
    // tested.
    unsigned const code = data.constraintCode;
    AddNumber(text, cActionTagConstraint, code <= kLastConstraint ? code : 0u);
    if (code > kLastConstraint) AddNumber(text, cActionTagSystemConstraint, code - kLastConstraint);
    if (IsDownloadFailure(code)) AddNumber(text, cActionTagDownloadFailed, code - kFirstDownloadFailure);
  }
  AddNumber(text, cActionTagFirstActiveCount, data.firstActiveCount);
  AddNumber(text, cActionTagActiveCount, data.activeCount);
  AddNumber(text, cActionTagActiveLineNumber, data.activeLineNumber);
  AddTime(text, cActionTagActiveStartTime, data.activeStartTime);
  AddNumber(text, cActionTagLastActiveLineNumber, data.lastActiveLineNumber);
  AddTime(text, cActionTagLastActiveTime, data.lastActiveTime);
  AddTime(text, cActionTagLastChangeTime, data.lastChangeTime);
  AddFlag(text, cActionTagWaitingForDownloads, data.waitingForDownload);
  AddFlag(text, cActionTagActive, data.active);
  text += cActionTagStatus;
  // Calls ActionStatus as the status property does, so the two agree for the same record.
  text += ActionStatus(data);
  AddFlag(text, cActionTagPendingRestart, data.pendingRestart);
  AddFlag(text, cActionTagPendingLogin, data.pendingLogin);
  if (data.groupLeader) {
    AddNumber(text, cActionTagActionId, static_cast<std::uint32_t>(data.activeMemberId));
    // -1 marks "no ordinal"; an ordinal of 0 is a real value and is written.
    if (data.subActionOrdinal != -1) AddNumber(text, cActionTagSubActionOrdinal, data.subActionOrdinal);
  }
  // The separate presence flag lets an exit code of 0 be told from none at all.
  if (data.exitCodePresent) AddNumber(text, cActionTagExitCode, data.exitCode);
  text += cActionTagEnd;
  return text;
}

void FingerprintCurrentAction(Fingerprinter& fingerprinter) {
  InspectorActionData data;
  // The cast gives null when there is no context or when it is not an action context. Either case,
  // like a failed lookup, is fingerprinted as two zero counters instead of ending in NoSuchObject.
  auto const* const actions = dynamic_cast<InspectorActionContext const*>(Get_Generic_Inspector_Context());
  if (actions == nullptr || !actions->GetCurrentActionData(data)) {
    // Overwrites whatever the failed lookup left in the record, so the bytes without a current
    // action are the same each time.
    data.firstActiveCount = 0;
    data.activeCount = 0;
  }
  // The low 16 bits of each counter, low byte first, whatever the byte order of the machine: a
  // count of 258 becomes the bytes 2 and 1. Changing the width or order changes the fingerprint
  // for the same state.
  unsigned char const bytes[] = {
      static_cast<unsigned char>(data.firstActiveCount), static_cast<unsigned char>(data.firstActiveCount >> 8),
      static_cast<unsigned char>(data.activeCount), static_cast<unsigned char>(data.activeCount >> 8)};
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + 2);
  Fingerprint_Byte_Range(fingerprinter, bytes + 2, bytes + 4);
}

namespace {

// Stands above the properties because objects in one file are constructed in the order of their
// definitions and destroyed in reverse; it therefore exists before currentAction is registered and
// outlives it.
GlobalDependencyDefinition const currentActionDependency("CurrentAction", FingerprintCurrentAction);

void CurrentActionDependencyNodeFunction(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, currentActionDependency.Block());
}

// Asks the context anew on each call, so two calls may see different states of the action. The
// record returned is a snapshot.
InspectorActionData CurrentActionData() {
  InspectorActionData data;
  if (!Actions().GetCurrentActionData(data)) throw NoSuchObject();
  return data;
}

action CurrentActionOfWorld() { return action(CurrentActionData()); }

// Differs from CurrentActionOfWorld in asking for the active action, which need not be the one
// whose content is being evaluated.
action ActiveActionOfWorld() {
  InspectorActionData data;
  if (!Actions().GetActiveActionData(data)) throw NoSuchObject();
  return action(data);
}

// Has the plain signature GetActionDataById takes as its callback, which gives the lookup a way to
// check for an interruption while it searches.
void CheckInterruption() { Check_For_Inspector_Interruption(); }

action ActionByIdOfWorld(unsigned long long id) {
  // Action ids fit in 32 bits here, so 4294967296 is refused before the context is asked.
  if (id > UINT32_MAX) throw NoSuchObject();
  InspectorActionData data;
  if (!Actions().GetActionDataById(id, data, &CheckInterruption)) throw NoSuchObject();
  return action(data);
}

// Shared by the parameter of the current action and that of a given action. The lookup function
// comes with the record and receives that record back, so the answer belongs to the action it
// describes. A record without a lookup and a name the lookup rejects both end in NoSuchObject,
// whereas a parameter found with an empty value yields an empty string.
inspector_string ParameterOf(InspectorActionData const& data, inspector_string const& name) {
  if (data.parameterLookup == nullptr) throw NoSuchObject();
  std::string value;
  if (!data.parameterLookup(data, name.Bytes().AsStringView(), value)) throw NoSuchObject();
  return string_of(reinterpret_cast<unsigned char const*>(value.data()), static_cast<unsigned int>(value.size()));
}

inspector_string CurrentActionParameter(inspector_string const& name) { return ParameterOf(CurrentActionData(), name); }
inspector_string ActionParameter(inspector_string const& name, Of, action const& value) {
  return ParameterOf(value.Data(), name);
}

// The relevant offers of a site in advice-list order.
class action_iterator {
 public:
  action FirstRelevantOffer(Of, site const& value) {
    m_next = 0;
    return NextRelevantOffer(Of{}, value);
  }
  // Each step searches from m_next on. The context writes the position it found back into
  // adviceIndex, and the next search starts one past it: if a search from 0 finds an offer at 3,
  // m_next becomes 4.
  action NextRelevantOffer(Of, site const& value) {
    InspectorCorvaneContext const& corvanes = CurrentInspectorContext<InspectorCorvaneContext>();
    // A walk over relevant entries has no settled answer while relevance is still being evaluated,
    // so it is refused, not reported as empty.
    if (corvanes.GetEvaluatingCorvaneRelevance()) throw CannotEvaluateNow();
    // m_next has 64 bits so that it can pass the last 32-bit position. After a find at 4294967295
    // it is 4294967296 and the walk ends here; a 32-bit counter would wrap to 0 and start over.
    if (m_next > UINT32_MAX) throw NoSuchObject();
    InspectorCorvaneData record;
    record.adviceIndex = static_cast<std::uint32_t>(m_next);
    if (!corvanes.GetCorvaneProperties(&value.Entry(), &record, true, true)) throw NoSuchObject();
    // Moves on before the action is looked up, so the position is already past this offer if the
    // lookup throws.
    m_next = std::uint64_t{record.adviceIndex} + 1;
    return ActionByIdOfWorld(record.id);
  }

 private:
  std::uint64_t m_next = 0;
};

// Lets an action use the same header walk as a corvane: its record is handed over as an
// InspectorCorvaneData. The Next methods ignore their arguments, since the record and the name
// were stored by First.
class action_header_iterator {
 public:
  // The empty name means no filter, so the walk is not tied to one field name.
  corvane_header First(Of, action const& value) { return m_iteration.First(value.Data(), ConstData()); }
  corvane_header Next(Of, action const&) { return m_iteration.Next(); }
  corvane_header FirstNamed(inspector_string const& name, Of, action const& value) {
    return m_iteration.First(value.Data(), name.Bytes());
  }
  corvane_header NextNamed(inspector_string const&, Of, action const&) { return m_iteration.Next(); }

 private:
  CorvaneHeaderIteration m_iteration;
};

InspectorActionData const& D(action const& value) { return value.Data(); }

// Turns the zero time into "no such object", so that an unset time does not show up as a date in
// 1970.
moment TimeOrNothing(Instant time) {
  if (time.Microseconds() == 0) throw NoSuchObject();
  return AsMoment(time);
}

integer IdOf(action const& a) { return integer_of(D(a).id); }
// Splits the code as ActionDataText does. A system constraint reads as 0 here, so code 214 gives
// constraint 0, system constraint 14 and download failure 1, while code 150 gives constraint 150
// and no object for the other two.
integer ConstraintOf(action const& a) {
  if (!D(a).constrained) throw NoSuchObject();
  return integer_of(D(a).constraintCode <= kLastConstraint ? D(a).constraintCode : 0u);
}
integer SystemConstraintOf(action const& a) {
  if (!D(a).constrained || D(a).constraintCode <= kLastConstraint) throw NoSuchObject();
  return integer_of(D(a).constraintCode - kLastConstraint);
}
integer DownloadFailureOf(action const& a) {
  if (!D(a).constrained || !IsDownloadFailure(D(a).constraintCode)) throw NoSuchObject();
  return integer_of(D(a).constraintCode - kFirstDownloadFailure);
}
integer TotalActiveCountOf(action const& a) { return integer_of(D(a).firstActiveCount); }
integer ActiveCountOf(action const& a) { return integer_of(D(a).activeCount); }
// A group leader has no line number of its own to report here, although ActionDataText writes the
// field for it as well; the last active line number has no such test.
integer ActiveLineNumberOf(action const& a) {
  if (D(a).groupLeader) throw NoSuchObject();
  return integer_of(D(a).activeLineNumber);
}
integer LastActiveLineNumberOf(action const& a) { return integer_of(D(a).lastActiveLineNumber); }
// An id of 0 means that no origin is recorded.
integer OriginCorvaneIdOf(action const& a) {
  if (D(a).originCorvaneId == 0) throw NoSuchObject();
  return integer_of(D(a).originCorvaneId);
}
// Read as stored: unlike the constraint property it neither requires the constrained flag nor
// splits the code.
integer PersistentConstraintOf(action const& a) { return integer_of(D(a).persistentConstraint); }
boolean ConstrainedOf(action const& a) { return boolean(D(a).constrained); }
// "Pending" is the relevant flag of the record, as in the ":pending=" tag.
boolean PendingOf(action const& a) { return boolean(D(a).relevant); }
boolean WaitingForDownloadOf(action const& a) { return boolean(D(a).waitingForDownload); }
boolean ActiveOf(action const& a) { return boolean(D(a).active); }
boolean RestartOf(action const& a) { return boolean(D(a).pendingRestart); }
boolean LoginOf(action const& a) { return boolean(D(a).pendingLogin); }
boolean GroupLeaderOf(action const& a) { return boolean(D(a).groupLeader); }
boolean OfferOf(action const& a) { return boolean(D(a).offer); }
boolean OfferAcceptedOf(action const& a) { return boolean(D(a).offerAccepted); }
moment DateTrueOf(action const& a) { return TimeOrNothing(D(a).pendingTime); }
moment DateFalseOf(action const& a) { return TimeOrNothing(D(a).completeTime); }
moment ActiveStartTimeOf(action const& a) { return TimeOrNothing(D(a).activeStartTime); }
moment LastActiveTimeOf(action const& a) { return TimeOrNothing(D(a).lastActiveTime); }
moment LastChangeTimeOf(action const& a) { return TimeOrNothing(D(a).lastChangeTime); }
// The braces allow only a widening that keeps the value; a wider field type would fail to compile
// instead of being cut.
integer ExitCodeOf(action const& a) {
  if (!D(a).exitCodePresent) throw NoSuchObject();
  return integer(std::int64_t{D(a).exitCode});
}
inspector_string StatusOf(action const& a) { return TextOf(ActionStatus(D(a))); }
inspector_string AsString(action const& a) { return TextOf(ActionDataText(D(a))); }

// Registered in this order; unregistered in reverse at exit.
Type<action, NotFingerprintable> const actionType;
GlobalProperty<action> const currentAction("action", "actions", CurrentActionOfWorld,
                                           CurrentActionDependencyNodeFunction);
GlobalProperty<action> const activeAction("active action", "active actions", ActiveActionOfWorld, nullptr);
// Shares its name with the property above; the number given in the phrase selects this one, which
// looks the action up by id.
NumberedGlobalProperty<action> const actionById("action", "actions", ActionByIdOfWorld, nullptr);
// Without an object the parameter comes from the current action; the next registration serves the
// form that names an action.
PropertyByIndexOfWorld<inspector_string, inspector_string> const currentParameter("parameter", "parameters",
                                                                                  CurrentActionParameter, nullptr);
PropertyByIndexOfObject<inspector_string, inspector_string, action> const actionParameter("parameter", "parameters",
                                                                                          ActionParameter, nullptr);
IteratedPropertyOfObject<action_iterator, action, site> const relevantOffers(
    "relevant offer action", "relevant offer actions", &action_iterator::FirstRelevantOffer,
    &action_iterator::NextRelevantOffer, DependsOnlyOnParameters);
IteratedPropertyOfObject<action_header_iterator, corvane_header, action> const headers(
    "header", "headers", &action_header_iterator::First, &action_header_iterator::Next, DependsOnlyOnParameters);
// Same name as the unfiltered walk, but indexed by a string: only fields matching that header name
// are visited.
IteratedPropertyByIndexOfObject<action_header_iterator, corvane_header, inspector_string, action> const namedHeaders(
    "header", "headers", &action_header_iterator::FirstNamed, &action_header_iterator::NextNamed,
    DependsOnlyOnParameters);
Property<action, integer> const id("id", "ids", IdOf, nullptr);
Property<action, integer> const constraint("constraint", "constraints", ConstraintOf, nullptr);
Property<action, integer> const systemConstraint("system constraint", "system constraints", SystemConstraintOf,
                                                 nullptr);
Property<action, integer> const downloadFailure("download failure", "download failures", DownloadFailureOf, nullptr);
Property<action, integer> const firstActiveCount("first active count", "first active counts", TotalActiveCountOf,
                                                 DependsOnlyOnParameters);
Property<action, integer> const activeCount("active count", "active counts", ActiveCountOf, DependsOnlyOnParameters);
Property<action, integer> const activeLineNumber("active line number", "active line numbers", ActiveLineNumberOf,
                                                 nullptr);
Property<action, integer> const lastActiveLineNumber("last active line number", "last active line numbers",
                                                     LastActiveLineNumberOf, nullptr);
Property<action, integer> const originCorvaneId("origin corvane id", "origin corvane ids", OriginCorvaneIdOf, nullptr);
Property<action, integer> const persistentConstraint("persistent constraint", "persistent constraints",
                                                     PersistentConstraintOf, nullptr);
Property<action, boolean> const constrained("constrained", "constraineds", ConstrainedOf, nullptr);
Property<action, boolean> const pending("pending", "pendings", PendingOf, nullptr);
Property<action, boolean> const waitingForDownload("waiting for download", "waiting for downloads",
                                                   WaitingForDownloadOf, nullptr);
Property<action, boolean> const active("active", "actives", ActiveOf, nullptr);
Property<action, boolean> const pendingRestart("pending restart", "pending restarts", RestartOf, nullptr);
Property<action, boolean> const pendingLogin("pending login", "pending logins", LoginOf, nullptr);
Property<action, boolean> const groupLeader("group leader", "group leaders", GroupLeaderOf, nullptr);
Property<action, boolean> const offer("offer", "offers", OfferOf, nullptr);
Property<action, boolean> const offerAccepted("offer accepted", "offer accepteds", OfferAcceptedOf, nullptr);
Property<action, moment> const pendingTime("pending time", "pending times", DateTrueOf, nullptr);
Property<action, moment> const completeTime("complete time", "complete times", DateFalseOf, nullptr);
Property<action, moment> const activeStartTime("active start time", "active start times", ActiveStartTimeOf, nullptr);
Property<action, moment> const lastActiveTime("last active time", "last active times", LastActiveTimeOf, nullptr);
Property<action, moment> const lastChangeTime("last change time", "last change times", LastChangeTimeOf, nullptr);
Property<action, integer> const exitCode("exit code", "exit codes", ExitCodeOf, nullptr);
Property<action, inspector_string> const status("status", "statuss", StatusOf, nullptr);
Cast<action, inspector_string> const actionAsString("string", AsString, nullptr);

}  // namespace
