#pragma once
// One download plug-in as its descriptor file describes it: a JSON object with the members
// "managed_scheme" (string; "*" for every scheme no other plug-in names), "check_type"
// ("none", "relay" or "command"), "check_cmd" and "check_cmd_pars" (read only for "command"),
// "download_cmd" (the program's absolute path) and "download_cmd_pars" (string or null).
// Paths resolve under the system root.
//
// The agent runs the download program as itself, so the descriptor and the program must be
// regular files that only root or the agent's user can change: owned by one of them and
// writable by neither group nor others. The check command is kept and never run.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/ExceptionPL.h"
#include "Files/FileLocation.h"

// A descriptor file that cannot be used; its text tells why.
class ClientDownloadPluginDescriptorException : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class ClientDownloadPluginDescriptor {
 public:
  enum CheckType : std::uint32_t { None = 0, Relay = 1, Command = 2 };

  // Reads the descriptor file; raises ClientDownloadPluginDescriptorException ("Insecure
  // download plugin file: {path}", "Invalid download check type: {type}", "Executable command
  // not existing: {path}"), the JSON errors and file errors.
  explicit ClientDownloadPluginDescriptor(FileLocation const& file);
  // The descriptor of a descriptor file's text.
  static ClientDownloadPluginDescriptor FromText(UStringRef<UTF8> const& text);

  // "none", "relay", "command" exactly; anything else raises "Invalid download check type: {type}".
  static CheckType AsCheckType(std::string_view text);
  // Returns when the location is an existing regular file; raises "Executable command not
  // existing: {path}" otherwise.
  static void VerifyCommandExists(FileLocation const& location);

  std::string const& ManagedScheme() const { return m_managedScheme; }
  CheckType GetCheckType() const { return m_checkType; }
  FileLocation const& CheckCommand() const { return m_checkCommand; }
  std::string const& CheckCommandParameters() const { return m_checkCommandParameters; }
  FileLocation const& DownloadCommand() const { return m_downloadCommand; }
  std::string const& DownloadCommandParameters() const { return m_downloadCommandParameters; }

 private:
  ClientDownloadPluginDescriptor() = default;
  void Read(UStringRef<UTF8> const& text);

  std::string m_managedScheme;
  CheckType m_checkType = None;
  FileLocation m_checkCommand;
  std::string m_checkCommandParameters;
  FileLocation m_downloadCommand;
  std::string m_downloadCommandParameters;
};
