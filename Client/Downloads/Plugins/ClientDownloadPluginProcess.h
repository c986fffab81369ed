#pragma once
// One plug-in download: the argument file the agent writes for the plug-in, the plug-in's
// start on it, and the result file the plug-in writes back.
//
// Both files are made empty in the download's folder under fresh names ("zelnor" and six
// characters) before the plug-in starts, and are deleted when the process object goes.
//
// The argument file is one JSON object of strings, in this order: "name", "url", "hash",
// "size", "relay_url" (the source the job hands over, the relay mirror of the file),
// "target_path" (the file to make) and "result_path". The result file is one JSON object:
// "success" (boolean), and when that is false "retryable_failure" then "failure" (each a
// string or null).

#include <functional>
#include <memory>
#include <string_view>

#include "Client/Downloads/Plugins/DownloadPluginBaseProcess.h"
#include "Files/FileName.h"

class DownloadFileInfo;
class URL;

// The download failed for a reason that may pass: the job tries again later.
class DownloadPluginRetryableFailure : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The download failed for good.
class DownloadPluginFailure : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// Where a plug-in download tells what it does: the job's debug output.
using DownloadPluginLog = std::function<void(std::string_view)>;

// Writes the failure result of a plug-in program that could not be started.
class UnixClientDownloadPluginProcessFailureHandler : public UnixDownloadPluginBaseProcessFailureHandler {
 public:
  explicit UnixClientDownloadPluginProcessFailureHandler(FileLocation resultFile)
      : m_resultFile(std::move(resultFile)) {}
  // {"success": false, "retryable_failure": null, "failure": "Failed to launch download
  // plugin: {error}"} ("Failed to launch download plugin" alone for an empty error text).
  void operator()(UStringRef<UTF8> const& errorText) override;

 private:
  FileLocation m_resultFile;
};

class ClientDownloadPluginProcess : public DownloadPluginBaseProcess {
 public:
  using DownloadPluginBaseProcess::DownloadPluginBaseProcess;
  // The plug-in is ended before its files are deleted.
  ~ClientDownloadPluginProcess() override { Stop(); }

  // Makes both files, writes the argument file and starts the program with the parameters
  // followed by --download="{argument file}". File errors and the start's errors propagate;
  // the files made so far are deleted then.
  static std::unique_ptr<ClientDownloadPluginProcess> StartProcess(
      FileLocation const& downloadCommand, UStringRef<UTF8> const& downloadCommandParameters,
      DownloadFileInfo const& entry, URL const& source, FileLocation const& folder, FileName const& targetName,
      DownloadPluginLog const& log, DownloadPluginTimings const& timings = {});

  // Returns when the result file tells success and the target is a regular file (not a link);
  // raises DownloadPluginRetryableFailure, DownloadPluginFailure, NoJSONValue for a result
  // file the plug-in left empty, the JSON member errors and file errors otherwise.
  void CheckResponse() const;
  // The verdict of a result file's text, as CheckResponse gives it, without the target check.
  static void CheckResponseText(UStringRef<UTF8> const& text);

  FileLocation const& ArgumentFile() const { return m_argumentFile->Location(); }
  FileLocation const& ResultFile() const { return m_resultFile->Location(); }
  FileLocation const& TargetFile() const { return m_target; }

 private:
  std::unique_ptr<DownloadPluginOwnedFile> m_argumentFile;
  std::unique_ptr<DownloadPluginOwnedFile> m_resultFile;
  FileLocation m_target;
};
