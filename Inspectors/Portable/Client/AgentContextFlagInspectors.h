#pragma once
// What kind of evaluator content runs in, with fixed answers, and the phrases of features this
// platform does not offer (relay services, agent interfaces and their capabilities), which bind
// like any phrase but give no value or a fixed text. None needs an inspector context, so the
// query tool answers them as the agent does.

// True: this is the agent.
bool in_agent_context();
// False: the agent never inspects on behalf of another machine.
bool in_proxy_agent_context();
bool in_modhub_context();

class nothing {
 public:
  // "nothing".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class dummy {
 public:
  // "dummy".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class agent_Interface {
 public:
  // "agent interface".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class agentInterfaceCapability {
 public:
  // "agent interface capability".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};
