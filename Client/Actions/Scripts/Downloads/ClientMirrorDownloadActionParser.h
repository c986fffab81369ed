#pragma once
// ClientMirrorDownloadActionParser: the executing pass of the download-list scan on the agent.
// "if" conditions and relevance in "add prefetch item" lines are evaluated through the action's
// evaluation context, "parameter" lines go into the action's parameter table while the list is
// built, files already collected in the action's download folder are checked against their
// hashes and put in place under their names (which decides whether "collect prefetch items"
// must wait), and "execute prefetch plug-in" lines run their plug-in with a time-out.
//
// A parser lives for one scan, on the main thread.

#include <cstdint>
#include <string>

#include "Client/Actions/Scripts/Downloads/MirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"
#include "Files/FileLocation.h"

class ActionParameterTable;
class EvaluationContext;

class ClientMirrorDownloadActionParser : public MirrorDownloadActionParser {
 public:
  // The download folder is the action's own (the agent's download area / site / action id);
  // the files are put in place in its "named" folder. The context is not owned.
  ClientMirrorDownloadActionParser(ActionParameterTable& parameters, FileLocation downloadFolder,
                                   EvaluationContext* context);
  ~ClientMirrorDownloadActionParser() override;

  bool EvaluateCondition(CopiedUString<UTF8> const& condition) override;
  void EvaluateRelevanceAsString(UStringRef<UTF8> const& text, CopiedUString<UTF8>& result) override;
  // Checks and places the collected files of the entries in true blocks: true while any is
  // missing. A present file whose hash differs is removed, and all such files are reported
  // together in a DownloadHashMismatchErrorInfo.
  bool NeedToDownloadFiles(DownloadList& list, int hashMode) override;
  void ProcessParameterCommand() override;
  void ProcessExecutePrefetchPlugIn(std::uint64_t actionId) override;

  FileLocation const& DownloadFolder() const { return m_downloadFolder; }
  FileLocation const& NamedFolder() const { return m_namedFolder; }

 protected:
  // "_ZLNClient_ActionManager_PrefetchPlugInTimeoutSeconds".
  virtual std::uint32_t PlugInTimeoutSeconds() const;

 private:
  // Substitutes the text's relevance through the context: false when it fails.
  bool Substitute(UStringRef<UTF8> const& text, CopiedUString<UTF8>& result);
  void Log(std::string const& text);

  ActionParameterTable& m_parameters;
  EvaluationContext* m_context;
  FileLocation m_downloadFolder;
  FileLocation m_namedFolder;
};

// A name in the agent's data folder for a temporary file: "__{base}{n}", with a process-wide
// counter from 0; whatever stands there is removed first. Main thread only.
FileLocation TemporaryClientDataFileLocation(std::string const& base);

// Removes its file, with retries, when it goes out of scope; failures are ignored.
class FileRemover {
 public:
  explicit FileRemover(FileLocation location) : m_location(std::move(location)) {}
  FileRemover(FileRemover const&) = delete;
  FileRemover& operator=(FileRemover const&) = delete;
  ~FileRemover();

 private:
  FileLocation m_location;
};
