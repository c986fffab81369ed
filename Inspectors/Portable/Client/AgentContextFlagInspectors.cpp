#include "Inspectors/Portable/Client/AgentContextFlagInspectors.h"

#include "Inspectors/Portable/Client/ClientInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* nothing::TypeName() { return "nothing"; }
char const* dummy::TypeName() { return "dummy"; }
char const* agent_Interface::TypeName() { return "agent interface"; }
char const* agentInterfaceCapability::TypeName() { return "agent interface capability"; }

bool in_agent_context() { return true; }
bool in_proxy_agent_context() { return false; }
bool in_modhub_context() { return false; }

namespace {

inspector_string Literal(char const* text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text);
  return inspector_string(UStringRef<UTF8>(begin, begin + std::char_traits<char>::length(text)));
}

boolean in_agent_context_of_world() { return in_agent_context(); }
boolean in_proxy_agent_context_of_world() { return in_proxy_agent_context(); }
boolean in_modhub_context_of_world() { return in_modhub_context(); }
boolean pending_login_of_world() { return false; }

nothing no_service() { throw NoSuchObject(); }
dummy no_named_service(inspector_string const&) { throw NoSuchObject(); }
inspector_string no_state_of(dummy const&) { throw NoSuchObject(); }

bool no_agent_interface(InspectorResult<agent_Interface>, inspector_string const&, Of, client const&) {
  return false;
}

// An iteration without elements.
template <typename R, typename O>
class empty_iterator {
 public:
  R First(Of, O const&) { throw NoSuchObject(); }
  R Next(Of, O const&) { throw NoSuchObject(); }
};

inspector_string client_product_of(agent_Interface const&) { return inspector_string(); }
bool no_capability(InspectorResult<agentInterfaceCapability>, inspector_string const&, Of, agent_Interface const&) {
  return false;
}
inspector_string capability_name_of(agentInterfaceCapability const&) { return Literal("Unknown"); }
inspector_string capability_state_of(agentInterfaceCapability const&) { return Literal("Unsupported"); }
bool no_error_code(InspectorResult<integer>, agentInterfaceCapability const&) { return false; }

Type<nothing, NotFingerprintable> const nothingType;
Type<dummy, NotFingerprintable> const dummyType;
Type<agent_Interface, NotFingerprintable> const agentInterfaceType;
Type<agentInterfaceCapability, NotFingerprintable> const agentInterfaceCapabilityType;

GlobalProperty<boolean> const inAgentContext("in agent context", "in agent contexts", in_agent_context_of_world,
                                             nullptr);
GlobalProperty<boolean> const inProxyAgentContext("in proxy agent context", "in proxy agent contexts",
                                                  in_proxy_agent_context_of_world, nullptr);
GlobalProperty<boolean> const inModhubContext("in modhub context", "in modhub contexts", in_modhub_context_of_world,
                                              nullptr);
GlobalProperty<boolean> const pendingLogin("pending login", "pending logins", pending_login_of_world, nullptr);
GlobalProperty<nothing> const relayService("relay service", "relay services", no_service, nullptr);
GlobalProperty<nothing> const mainGatherService("main gather service", "main gather services", no_service, nullptr);
PropertyByIndexOfWorld<dummy, inspector_string> const namedService("service", "services", no_named_service, nullptr);
Property<dummy, inspector_string> const dummyState("state", "states", no_state_of, nullptr);
PropertyByIndexOfObject<agent_Interface, inspector_string, client> const namedAgentInterface(
    "agent interface", "agent interfaces", no_agent_interface, nullptr);
IteratedPropertyOfObject<empty_iterator<agent_Interface, client>, agent_Interface, client> const agentInterfaces(
    "agent interface", "agent interfaces", &empty_iterator<agent_Interface, client>::First,
    &empty_iterator<agent_Interface, client>::Next, DependsOnlyOnParameters);
Property<agent_Interface, inspector_string> const clientProduct("client product", "client products",
                                                                client_product_of, nullptr);
PropertyByIndexOfObject<agentInterfaceCapability, inspector_string, agent_Interface> const namedCapability(
    "capability", "capabilities", no_capability, nullptr);
IteratedPropertyOfObject<empty_iterator<agentInterfaceCapability, agent_Interface>, agentInterfaceCapability,
                         agent_Interface> const capabilities(
    "capability", "capabilities", &empty_iterator<agentInterfaceCapability, agent_Interface>::First,
    &empty_iterator<agentInterfaceCapability, agent_Interface>::Next, DependsOnlyOnParameters);
Property<agentInterfaceCapability, inspector_string> const capabilityName("name", "names", capability_name_of,
                                                                          nullptr);
Property<agentInterfaceCapability, inspector_string> const capabilityState("state", "states", capability_state_of,
                                                                           nullptr);
Property<agentInterfaceCapability, integer> const errorCode("error code", "error codes", no_error_code, nullptr);
Cast<agentInterfaceCapability, inspector_string> const capabilityAsString("string", capability_name_of,
                                                                          DependsOnlyOnParameters);

}  // namespace
