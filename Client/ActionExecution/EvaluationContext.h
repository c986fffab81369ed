#pragma once
// EvaluationContext: what a running action script reaches the agent through: relevance
// substitution, the client log, the managers of other subsystems and the commands that change
// the agent's own state. Every command operation answers true when it succeeded; a failure
// leaves its reason as the last error text, which the executor reads back.

#include <cstdint>
#include <string>

#include "Client/ActionScripts/ActionShellParser.h"
#include "Client/ActionScripts/RelevanceSubstitution.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

class ActionParameterTable;
class BaseLog;
class InspectorContext;

class EvaluationContext {
 public:
  using CommandType = ActionShellParser::CommandType;

  virtual ~EvaluationContext();

  // The failure state of the running command.
  std::string const& LastErrorText() const { return m_lastErrorText; }
  bool ErrorFlag() const { return m_error; }
  bool SubstitutionFailureFlag() const { return m_substitutionFailure; }
  void SetFailure(std::string text, bool substitution) {
    m_lastErrorText = std::move(text);
    m_error = true;
    m_substitutionFailure = substitution;
  }
  // Clears the error flag; the text stays.
  std::string const& TakeLastErrorText() {
    m_error = false;
    return m_lastErrorText;
  }

  virtual InspectorContext* GetInspectorContext() = 0;
  virtual RelevanceSubstitution::TimerFunction GetSetupTimerFunction() = 0;
  virtual RelevanceSubstitution::BeforeEvaluation GetUpdateProcessTableFlagFunction() = 0;
  virtual BaseLog& GetLog() = 0;
  virtual void ActionError(std::string const& text) = 0;
  virtual bool GetStopRequest() = 0;
  virtual bool IsUnregistered() = 0;
  virtual FileLocation SiteAdviceLocation() = 0;
  virtual bool GetActionParameterTable(void* out) = 0;

  // The commands, each with the argument text, the action's advice index, the command type and
  // the logging state (1: keywords only).
  virtual bool SubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                                CommandType type, std::uint32_t state) = 0;
  virtual bool UnsubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                  std::uint32_t state) = 0;
  virtual bool NotifyClientCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                                   CommandType type, std::uint32_t state) = 0;
  virtual bool ReevaluateCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                 std::uint32_t state) = 0;
  virtual bool SettingCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                              std::uint32_t state) = 0;
  virtual bool SettingDeleteCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                    std::uint32_t state) = 0;
  virtual bool ActionRequiresRestartCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                            std::uint64_t originId, CommandType type, std::uint32_t state) = 0;
  virtual bool ActionRequiresLoginCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                          std::uint32_t state) = 0;
  virtual bool AdministratorAdd(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool AdministratorDelete(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                   std::uint32_t state) = 0;
  virtual bool ParameterCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool CustomScheduleCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                     std::uint32_t state) = 0;
  virtual bool SetScheduleOption(std::int32_t option, UStringRef<UTF8> const& text, std::uint32_t& index,
                                 CommandType type, std::uint32_t state) = 0;
  virtual bool ArchiveCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                              std::uint32_t state) = 0;
  virtual bool SyncToServerTime(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool ClientRefreshCertificate(std::string& errorText) = 0;
  virtual void Reset() = 0;

 private:
  std::string m_lastErrorText;
  bool m_error = false;
  bool m_substitutionFailure = false;
};
