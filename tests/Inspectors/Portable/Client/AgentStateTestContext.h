/*
 * Lets a test set the state an agent would report and then ask for it in relevance text.
 * AgentStateContext answers in two ways: virtual methods read its own fields, while the base's
 * function pointers reach its TableState through the global g_tables. Building a context sets that
 * global and destroying it clears it, so only one should live at a time. BareContext lacks the
 * agent interfaces, to show how questions fail without them. Evaluate runs a text under either
 * context and turns values and failures alike into one string.
 */
#pragma once
#include <algorithm>
// An evaluation context offering the agent-state interfaces the client, server and evaluation
// inspectors ask, each answering from fields a test sets, and an evaluator of relevance text
// under it.

#include <array>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Core/TypeNames/ReadableTypeName.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Contexts/AuthenticationContext.h"
#include "Inspectors/Portable/Contexts/HostSelectorInspectorContext.h"
#include "Inspectors/Portable/Contexts/InspectorCharacterSetContext.h"
#include "Inspectors/Portable/Contexts/InspectorEvaluationManagerContext.h"
#include "Inspectors/Portable/Contexts/InspectorFipsContext.h"
#include "Inspectors/Portable/Contexts/InspectorPluginBlackListContext.h"
#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"
#include "Inspectors/Portable/Contexts/InspectorStatusContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Contexts/TrackingLogEntry.h"
#include "Inspectors/Portable/Contexts/WakeOnLanContext.h"
#include "Core/UStringOfCapacity.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Network/HostSelection/HostInfo.h"

namespace agent_state_test {

// What the pointer-table functions report; the context in use sets them.
struct TableState {
  Instant lastCommand{0};
  Instant lastReport{0};
  TimeInterval average{0};
  TimeInterval maximum{0};
  std::array<TimeInterval, 13> intervals{};
  // The data pointer of a std::array of 13 is not null, so a missing table needs a flag of its
  // own.
  bool intervalsNull = false;
  std::vector<TrackingLogEntry> log;
  // Kept apart from an empty log: an empty vector may or may not give a null pointer, and this
  // flag forces one.
  bool logNull = false;
  std::string reportSet;
  std::string contentSet;
  std::string localSet;
  std::list<std::string> ianaSets;
  std::vector<std::string> plugins;
};

// A plain function pointer cannot carry a captured context, so the functions installed below find
// their state here. They do not check it for null and may be called only while an
// AgentStateContext lives.
inline TableState* g_tables = nullptr;

// An executable three folders below a folder every machine has, as the bundle layout puts it.
inline FileLocation TestExecutable() { return FileLocation(UTF8Ref("/usr/lib/Contents/MacOS/ZLNAgent")); }
inline FileLocation TestDataFolder() { return FileLocation(UTF8Ref("/usr")); }

// The first `n` bytes of a text, as the context's fixed buffers hold them.
inline ConstData Prefix(std::string const& text, std::size_t n) {
  // A shorter text is taken whole and a longer one cut: with n at 17, a text of 20 bytes gives its
  // first 17.
  return ConstData(reinterpret_cast<unsigned char const*>(text.data()), std::min(text.size(), n));
}

class AgentStateContext : public InspectorContext,
                          public InspectorStorageContext,
                          public InspectorEvaluationManagerContext,
                          public InspectorCharacterSetContext,
                          public InspectorPluginBlackListContext,
                          public AuthenticationContext,
                          public WakeOnLanContext,
                          public InspectorFipsContext,
                          public InspectorStatusContext,
                          public InspectorRegistrationContext,
                          public HostSelectorInspectorContext {
 public:
  AgentStateContext() {
    RegisterClientSelfInspectors();
    // Points into this object, so values a test sets in tables later are seen at the next call.
    g_tables = &tables;
    executableLocation = &TestExecutable;
    dataLocation = &TestDataFolder;
    storageLocation = &TestDataFolder;
    lastCommandTime = [] { return g_tables->lastCommand; };
    lastReportTime = [] { return g_tables->lastReport; };
    avgCycleTime = [] { return g_tables->average; };
    maxCycleTime = [] { return g_tables->maximum; };
    // The return type is spelled out because the lambda would otherwise return a pointer to
    // non-const.
    evaluationTimeIntervals = []() -> TimeInterval const* {
      return g_tables->intervalsNull ? nullptr : g_tables->intervals.data();
    };
    trackingLog = [](unsigned& count) -> TrackingLogEntry const* {
      // The count is set before the null check, so with logNull it still tells the size of the
      // log.
      count = static_cast<unsigned>(g_tables->log.size());
      return g_tables->logNull ? nullptr : g_tables->log.data();
    };
    reportSetName = [](std::string& name) { name = g_tables->reportSet; };
    contentSetName = [](std::string& name) { name = g_tables->contentSet; };
    localSetName = [](std::string& name) { name = g_tables->localSet; };
    ianaCharacterSets = [](std::list<std::string>& names) { names = g_tables->ianaSets; };
    blackListedPlugins = [](std::vector<std::string>& names) { names = g_tables->plugins; };
  }
  // A copy would carry its own tables while g_tables went on pointing at the original's.
  AgentStateContext(AgentStateContext const&) = delete;
  AgentStateContext& operator=(AgentStateContext const&) = delete;
  ~AgentStateContext() override { g_tables = nullptr; }

  bool IsAuthenticating() const override { return authenticating; }
  bool HasCertificate() const override { return false; }
  void GetAuthenticationCertificate(InspectorCertificateData&) const override {}

  // The address is written even when the answer is false, unlike the subnet below, which leaves
  // the caller's object alone.
  bool GetAddress(IPAddressUnified& out) const override {
    out = address;
    return hasAddress;
  }
  bool GetSubnetAddress(IPSubnetUnified& out) const override {
    if (hasSubnet) out = IPSubnetUnified(subnet, mask);
    return hasSubnet;
  }
  // An empty text stands for having no address, so there is no separate flag; the CIDR string
  // works the same way.
  bool GetMacAddress(USAsciiStringOfCapacity<17>& text) const override {
    text = USAsciiStringOfCapacity<17>(Prefix(macAddress, 17));
    return !macAddress.empty();
  }
  bool GetCidrString(USAsciiStringOfCapacity<68>& text) const override {
    text = USAsciiStringOfCapacity<68>(Prefix(cidrString, 68));
    return !cidrString.empty();
  }

  void GetFipsData(InspectorFipsData& data) const override { data = fips; }

  bool GetUploadStatusString(AutoUString<UTF8>& text) const override {
    text = AutoUString<UTF8>(UTF8(), reinterpret_cast<unsigned char const*>(uploadStatus.data()),
                             reinterpret_cast<unsigned char const*>(uploadStatus.data()) + uploadStatus.size());
    // Presence is a flag here and not read off the text, so a test can offer a status that is
    // present but empty.
    return hasUploadStatus;
  }

  bool GetRegistrationData(InspectorRegistrationData* data) const override {
    if (!data) return false;
    *data = registration;
    return true;
  }

  // Never null; a test changes the host by changing the fields of selected.
  HostSelectorEntry const* SelectedHost() const override { return &selected; }

  TableState tables;
  bool authenticating = false;
  IPAddressUnified address;
  bool hasAddress = false;
  IPAddressUnified subnet;
  IPAddressUnified mask;
  bool hasSubnet = false;
  std::string macAddress;
  std::string cidrString;
  InspectorFipsData fips;
  std::string uploadStatus;
  bool hasUploadStatus = false;
  InspectorRegistrationData registration;
  HostSelectorEntry selected;
};

// A context with none of the agent's interfaces, as the query tool's lacks them.
class BareContext : public InspectorContext, public InspectorStorageContext {
 public:
  // Sets the executable's location only; the base's other function pointers stay as the base
  // leaves them.
  BareContext() {
    RegisterClientSelfInspectors();
    executableLocation = &TestExecutable;
  }
};

struct DeleteExpression {
  // An expression made by Create_New_Inspector_Expression is released by its matching function,
  // not by plain delete.
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

// The values as text joined by "|"; a failure as "!" and its error's class name, so that no value
// ("!NoSuchObject") and a missing interface ("!NoInspectorContext") are told apart.
inline std::string Evaluate(InspectorContext const& context, std::string_view text) {
  // Declared before the expression and so destroyed after it: the context stays in place until the
  // expression has been released.
  InspectorContextMaintainer const maintainer(&context);
  std::unique_ptr<InspectorExpression, DeleteExpression> const expression(Create_New_Inspector_Expression(&context));
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  std::string values;
  try {
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(p, p + text.size()));
    End_Text_Of_Inspector_Expression(*expression);
    // Makes each value an inspector_string, which the cast in the loop below takes for granted.
    Coerce_Inspector_Expression(*expression, "string", "string");
    // Tells no value from an empty one: a single empty string returns "", while a loop that never
    // ran returns "!NoSuchObject". Two values a and b give "a|b".
    bool first = true;
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression)) {
      if (!first) values += '|';
      first = false;
      values += MakeString(static_cast<inspector_string const*>(value)->Bytes());
    }
    if (first) return "!NoSuchObject";
  } catch (NoInspectorContext const&) {
    // The named errors are caught ahead of std::exception, which would otherwise take those
    // derived from it. A failure after some values discards them and returns only the error.
    return "!NoInspectorContext";
  } catch (NoSuchObject const&) {
    return "!NoSuchObject";
  } catch (ArgumentDoesNotExist const&) {
    return "!NoSuchObject";
  } catch (std::exception const& error) {
    // Other errors also carry their message after the class name, so an expected text has to
    // include both.
    return "!" + std::string(ReadableTypeName(typeid(error))) + ": " + error.what();
  }
  return values;
}

}  // namespace agent_state_test
