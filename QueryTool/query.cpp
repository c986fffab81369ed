// yoq: evaluates relevance expressions on this machine, typed after a prompt or read from
// question files, and writes the answers as prefixed lines.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Logging/Usage/UsageLocations.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingStoreSnapshot.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/AgentInstallation.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "QueryTool/AgentState/YOQProcessTable.h"
#include "QueryTool/Coprocess/YOQCoprocessServer.h"
#include "QueryTool/Coprocess/YOQEvalContext.h"
#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"
#include "QueryTool/Corvanes/YoqCorvaneList.h"
#include "QueryTool/LinuxYOQ.h"
#include "QueryTool/YOQCommandLine.h"
#include "QueryTool/YOQDmiDumpBin.h"
#include "QueryTool/YOQOptionsManager.h"
#include "QueryTool/YOQStartupServices.h"
#include "QueryTool/YOQTimeLimitedEvalContext.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr int kStartupFailure = -1;
// Some input file could not be read (the others were answered), or the usage dump not written.
constexpr int kInputFailure = 1;

// Inspectors start helper programs; their ends are reaped here so none is left a zombie, except
// those a runner waits for itself, whose exit status it reads.
void ReapChildren(int) { owned_children::ReapUnownedChildren(); }

void InstallChildReaper() {
  struct sigaction action {};
  action.sa_handler = &ReapChildren;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &action, nullptr);
}

void FipsLogFunction(char const* text) { std::fprintf(stderr, "%s\n", text); }

bool Exists(FileLocation const& location) {
  auto const path = location.LocalPath();
  struct stat info {};
  return ::stat(reinterpret_cast<char const*>(path.begin()), &info) == 0;
}

FileLocation ChooseMasthead(FileLocation const& storage) {
  if (char const* const variable = std::getenv("ZLNClientActionMastheadPath")) {
    std::fprintf(stderr, "ZLNClientActionMastheadPath set, using %s\n", variable);
    // A path is bytes to the file system, taken as they stand.
    return FileLocation(UTF8Ref(variable));
  }
  FileLocation candidate(storage, UTF8Ref("actionsite.avkm"));
  if (!Exists(candidate)) {
    FileLocation const fixed(
        UTF8Ref(SystemRoot::Resolve(std::string(kAgentProgramFolder) + "/actionsite.avkm")));
    if (Exists(fixed)) candidate = fixed;
  }
  if (!Exists(candidate)) {
    std::fprintf(stderr, "ZLNClientActionMastheadPath not set and no masthead found\n");
  } else {
    std::string const path(AsStringView(candidate.Path()));
    std::fprintf(stderr, "Default masthead location, using %s\n", path.c_str());
  }
  return candidate;
}

std::string ClientGetDeploymentEncodingName(FileLocation const& masthead) {
  YOQStartupServices& services = YOQStartupServices::The();
  std::string name;
  try {
    name = services.GetMastheadDeploymentEncodingName(masthead);
  } catch (...) {
    name.clear();
  }
  if (name.empty()) {
    std::string const deployment =
        services.GetClientSetting(UTF8Ref("_ZLNClient_DeploymentEncoding_IANAName"), "");
    name = services.GetClientSetting(UTF8Ref("_ZLNClient_VkfEncoding_IANAName"), deployment);
  }
  if (name.empty()) name = GetDefaultCharacterSetName();
  return name;
}

// The usage phrases answer as the agent's settings say, from the statistics the agent keeps. The
// agent may be converting, purging or writing those files while the tool runs, so the tool only
// reads its settings and the files as they stand. Without a usable global folder usage stays
// switched off.
void ConfigureApplicationUsage() {
  try {
    YOQProcessTable::The().ReadConfigurationStatistics(UsageLocations::StatisticsFolder());
  } catch (std::exception const& error) {
    std::fprintf(stderr, "yoq: application usage stays off: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "yoq: application usage stays off: its folder cannot be used\n");
  }
}

int Run(int argc, char** argv) {
  InstallChildReaper();

  YOQCommandLine commandLine;
  if (commandLine.Parse(argc, argv) == YOQCommandLine::Outcome::Help) return 1;

  // Every folder of the tool lies under the system root: a root that cannot be used is said as
  // such, not hidden behind the storage folder that it makes impossible to find.
  try {
    (void)SystemRoot::Path();
  } catch (InvalidSystemRoot const& error) {
    std::fprintf(stderr, "yoq: %s\n", error.what());
    return kStartupFailure;
  }

  StoragePath::SetExecutableLocation(YOQOptionsManager::ExecutableFolder());
  // The folders, the encodings and the content's questions all come from the agent's settings;
  // the tool reads them and never writes them back.
  MacintoshPlatform::AgentSettingSnapshots settings(MacintoshPlatform::ZLNAgentPreferencesDomain());

  FileLocation storage;
  try {
    storage = YOQOptionsManager::The().StorageLocation();
  } catch (...) {
    // A folder that can be neither found nor created leaves the tool as lost as no setting.
    storage = FileLocation();
  }
  if (storage.empty()) {
    std::fprintf(stderr, "Error: Can't find data location.\n");
    return kStartupFailure;
  }
  StoragePath::SetStorageLocation(storage);

  FileLocation const masthead = ChooseMasthead(storage);
  InitializeICU();
  RegisterClientSelfInspectors();
  InitializeEncoding(ClientGetDeploymentEncodingName(masthead), false);
  try {
    StoragePath::SetLibLocation(YOQOptionsManager::The().LibLocation());
  } catch (...) {
  }

  UnixPlatform::SetYoqDmiDumpBinPath();
  SetDmiInfoCreator(&UnixPlatform::CreateYoqDmiInfo);
  try {
    if (!YOQStartupServices::The().RefreshFipsModeFromConfiguration(masthead, &FipsLogFunction, 1)) {
      return kStartupFailure;
    }
  } catch (std::exception const& error) {
    std::fprintf(stderr, "Failed to refresh fips mode configuration: %s\n", error.what());
    return kStartupFailure;
  } catch (...) {
    std::fprintf(stderr, "Failed to refresh fips mode configuration: unknown error\n");
    return kStartupFailure;
  }
  AddApplicationToModuleList();
  std::setlocale(LC_CTYPE, "");
  ConfigureApplicationUsage();

  LinuxYOQ yoq(commandLine.inputFiles, commandLine.showTypes, commandLine.timing,
               commandLine.outputFile.Ref());
  yoq.SetLoopStart([] { YOQProcessTable::The().BeginLoop(); });
  if (commandLine.coprocess) {
    // The coprocess lives across many of the agent's questions while the agent goes on changing
    // its settings (actions, group changes): each question sees them as stored when it is asked.
    yoq.SetLoopStart([&settings] {
      settings.Refresh();
      YOQProcessTable::The().BeginLoop();
    });
    // The pipes are moved before the context exists, so that nothing an inspector starts or
    // writes can reach the agent.
    CoprocessPipes pipes;
    if (!MoveCoprocessPipes(pipes)) {
      std::fprintf(stderr, "yoq: the coprocess cannot keep its pipes apart from standard input and output: %s\n",
                   std::strerror(errno));
      return kStartupFailure;
    }
    YOQEvalContext context(YoqTimingInspectorInterrupterPortHelper::The(), &YoqGetCorvaneProperties);
    YOQProcessTable::InstallInto(context);
    InspectorContextMaintainer const maintainer(&context);
    yoq.EvaluateAsCoprocess(context, pipes);
    return 0;
  }
  // A mode ends badly when an input file could not be read or the usage dump not written.
  auto const evaluate = [&](InspectorContext* context) {
    if (commandLine.inputFiles.empty()) return yoq.Evaluate(context);
    return yoq.Evaluate(argc, argv, context);
  };
  // Both modes evaluate in the shared evaluation context with the site list loaded; only a time
  // limit gives it an interrupter.
  if (commandLine.timeLimitSeconds > 0) {
    YOQTimeLimitedEvalContext context(TimeInterval::FromSeconds(commandLine.timeLimitSeconds));
    SetEvalContext(context, true);
    YOQProcessTable::InstallInto(context);
    InspectorContextMaintainer const maintainer(&context);
    yoq.SetQuestionVisitor(&context);
    if (!evaluate(&context)) return kInputFailure;
  } else {
    EvalContext context(nullptr);
    SetEvalContext(context, true);
    YOQProcessTable::InstallInto(context);
    InspectorContextMaintainer const maintainer(&context);
    if (!evaluate(&context)) return kInputFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (std::exception const& error) {
    std::fprintf(stderr, "yoq: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "yoq: unexpected error\n");
  }
  return kStartupFailure;
}
