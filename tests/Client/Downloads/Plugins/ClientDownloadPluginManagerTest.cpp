// Plug-in downloads run to their end through the manager, with real plug-in programs: shell
// scripts that record what they were given, write a target and a result, or wait on their
// standard input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Plugins/ClientDownloadPluginManager.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "Network/URL/URL.h"
#include "Processes/FileDescriptor.h"
#include "tests/Client/Downloads/Plugins/PluginTestSupport.h"

namespace plugin_manager_test {

using plugin_test::DescriptorText;
using plugin_test::Lines;
using plugin_test::ReadAll;

constexpr char kHash[] = "0123456789abcdef0123456789abcdef01234567";
constexpr char kMirror[] = "http://relay.example:52311/bfmirror/downloads";
constexpr char kSource[] = "http://relay.example:52311/bfmirror/downloads/sha1/0123456789abcdef0123456789abcdef01234567";
constexpr char kTarget[] = "__dsha1_0123456789abcdef0123456789abcdef01234567";

// What a download raised: the error's type and text, or nothing on success.
struct Outcome {
  std::string type;
  std::string text;
  bool operator==(Outcome const&) const = default;
};
void PrintTo(Outcome const& o, std::ostream* out) { *out << (o.type.empty() ? "success" : o.type + ": " + o.text); }

Outcome Success() { return {}; }

class PluginDownload : public ::testing::Test {
 protected:
  // One descriptor per scheme, all for the same program.
  void Install(std::string const& program, std::vector<std::string> const& schemes,
               std::string const& parameters = "null") {
    int n = 0;
    for (std::string const& scheme : schemes)
      scratch.Descriptor("plugin_" + std::to_string(n++), DescriptorText(scheme, program, parameters));
    active->Initialize(FileLocation(UTF8Ref(scratch.Plugins())));
  }

  Outcome Download(std::string const& url = "s3://bucket/packages/tool.pkg") {
    DownloadFileInfo const entry(url, "size:1234", std::string("sha1:") + kHash, "tool.pkg", true, false, 0, false);
    // The source a job hands over: the relay mirror's URL of the file's hash.
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(kMirror, 7);
    URL source;
    if (!configuration.GetDynamicSource(source, entry.HashValue(), entry.HashAlgorithm())) return {"other", "no source"};
    try {
      active->Download(entry, source, FileLocation(UTF8Ref(scratch.Job())),
                       FileName(UTF8Ref(kTarget)), status, [this](std::string_view line) { lines.emplace_back(line); });
      return Success();
    } catch (DownloadPluginCanceled const& e) {
      return {"DownloadPluginCanceled", e.what()};
    } catch (DownloadPluginRetryableFailure const& e) {
      return {"DownloadPluginRetryableFailure", e.what()};
    } catch (DownloadPluginFailure const& e) {
      return {"DownloadPluginFailure", e.what()};
    } catch (DownloadPluginException const& e) {
      return {"DownloadPluginException", e.what()};
    } catch (DebuggableException const& e) {
      return {"other", std::string(AsStringView(e.uwhat()))};
    }
  }

  // The files the download left in the job folder that are not its target.
  std::vector<std::string> LeftOver() const {
    std::vector<std::string> names = plugin_test::Names(scratch.Job());
    std::erase(names, std::string(kTarget));
    return names;
  }
  std::string TargetPath() const { return scratch.Job() + "/" + kTarget; }

  plugin_test::Scratch scratch;
  plugin_test::LogCapture log{scratch.Path("Logs")};
  // Looks at the plug-in ten times a second, so that the many short runs here end soon.
  ClientDownloadPluginManager manager{[] {
    DownloadPluginTimings timings;
    timings.poll = std::chrono::milliseconds(100);
    return timings;
  }()};
  // The manager the downloads use.
  ClientDownloadPluginManager* active = &manager;
  BaseDownloadPluginManager::Status status{0};
  std::vector<std::string> lines;
};

// --- Choice of the plug-in ---

struct ChoiceCase {
  char const* name;
  std::vector<std::string> schemes;
  std::string url;
  std::optional<std::string> chosen;
};
void PrintTo(ChoiceCase const& c, std::ostream* out) { *out << c.name; }

class PluginChoiceTest : public PluginDownload, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PluginChoiceTest, TakesTheSchemeAsWrittenOrTheFallback) {
  ChoiceCase const& c = GetParam();
  // One program per scheme, so that the choice shows in the descriptor it gives.
  int n = 0;
  for (std::string const& scheme : c.schemes) {
    std::string const program = scratch.Script("fetch " + std::to_string(n), "exit 0\n");
    scratch.Descriptor("plugin_" + std::to_string(n++), DescriptorText(scheme, program));
  }
  manager.Initialize(FileLocation(UTF8Ref(scratch.Plugins())));
  std::optional<ClientDownloadPluginDescriptor> const found = manager.PluginFor(URL(UTF8Ref(c.url)));
  EXPECT_EQ(manager.HasPluginFor(URL(UTF8Ref(c.url))), c.chosen.has_value());
  ASSERT_EQ(found.has_value(), c.chosen.has_value());
  if (found) {
    EXPECT_EQ(found->ManagedScheme(), *c.chosen);
    EXPECT_EQ(found->DownloadCommand(), manager.Descriptors()->at(*c.chosen).DownloadCommand());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, PluginChoiceTest,
    ::testing::Values(ChoiceCase{"OwnScheme", {"s3", "*"}, "s3://bucket/key", "s3"},
                      ChoiceCase{"OtherSchemeFallsBack", {"s3", "*"}, "http://host/file", "*"},
                      ChoiceCase{"NoSchemeFallsBack", {"s3", "*"}, "bucket/key", "*"},
                      ChoiceCase{"CaseDiffersFallsBack", {"s3", "*"}, "S3://bucket/key", "*"},
                      ChoiceCase{"OnlyTheFallback", {"*"}, "ftp://host/file", "*"},
                      ChoiceCase{"CaseDiffersWithoutFallback", {"s3"}, "S3://bucket/key", std::nullopt},
                      ChoiceCase{"NoSchemeWithoutFallback", {"s3"}, "bucket/key", std::nullopt},
                      ChoiceCase{"NoPlugins", {}, "s3://bucket/key", std::nullopt}),
    [](auto const& info) { return std::string(info.param.name); });

// A job just cancelled may still be choosing a plug-in when the folder is read again.
TEST_F(PluginDownload, AChoiceMadeWhileThePluginsAreReadAgainSeesTheOldOrTheNewMap) {
  std::string const program = scratch.Script("fetch", "exit 0\n");
  Install(program, {"s3", "*"});
  std::atomic<bool> stop{false};
  std::atomic<int> choices{0};
  std::atomic<int> missed{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (!manager.HasPluginFor(URL(UTF8Ref("s3://bucket/key")))) ++missed;
      ++choices;
    }
  });
  for (int reading = 0; reading < 200; ++reading) manager.Initialize(FileLocation(UTF8Ref(scratch.Plugins())));
  for (int i = 0; i < 20000 && choices.load() < 100; ++i) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_GE(choices.load(), 1);
  EXPECT_EQ(missed.load(), 0) << "a reading in progress never shows a half-filled map";
}

TEST_F(PluginDownload, WithoutASuitablePluginNothingStarts) {
  std::string const program = scratch.Script("fetch", "touch '@REC@/ran'\n");
  Install(program, {"s3"});
  EXPECT_EQ(Download("http://host/file"), (Outcome{"DownloadPluginException", "No suitable plugin found"}));
  EXPECT_FALSE(std::filesystem::exists(scratch.Records() + "/ran"));
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PluginDownload, AnEntryWithoutASafeNameStartsNothingAndLeavesNothing) {
  std::string const program = scratch.Script("fetch", "touch '@REC@/ran'\n");
  Install(program, {"*"});
  DownloadFileInfo const entry("s3://bucket/..", "10", std::string("sha1:") + kHash, "", true, false, 0, false);
  EXPECT_THROW(active->Download(entry, URL(UTF8Ref(kSource)), FileLocation(UTF8Ref(scratch.Job())),
                                FileName(UTF8Ref(kTarget)), status, [](std::string_view) {}),
               UnsafeDownloadName);
  EXPECT_FALSE(std::filesystem::exists(scratch.Records() + "/ran"));
  EXPECT_TRUE(plugin_test::Names(scratch.Job()).empty());
}

// --- Command line and argument file ---

constexpr char kRecorder[] = R"(printf '%s\n' "$0" "$@" > '@REC@/argv'
cp "$arg" '@REC@/argument'
printf 'payload' > "$target"
printf '{"success": true}' > "$result"
)";

struct CommandLineCase {
  char const* name;
  std::string parameters;  // as the descriptor holds them: a JSON string or null
  std::string text;        // the parameter text they give
  std::vector<std::string> before;
};
void PrintTo(CommandLineCase const& c, std::ostream* out) { *out << c.name; }

class PluginCommandLineTest : public PluginDownload, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(PluginCommandLineTest, GivesTheParametersThenTheArgumentFile) {
  std::string const program = scratch.Script("fetch plugin", kRecorder);
  Install(program, {"s3"}, GetParam().parameters);
  ASSERT_EQ(Download(), Success());
  std::vector<std::string> const argv = Lines(ReadAll(scratch.Records() + "/argv"));
  ASSERT_EQ(argv.size(), GetParam().before.size() + 2);
  EXPECT_EQ(argv.front(), program);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end() - 1), GetParam().before);
  // Exactly one argument for the argument file, without quotes, its blanks kept.
  std::string const prefix = "--download=" + scratch.Job() + "/zelnor";
  ASSERT_EQ(argv.back().rfind(prefix, 0), 0u) << argv.back();
  EXPECT_EQ(argv.back().size(), prefix.size() + 6);
  std::string const argumentFile = argv.back().substr(11);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DownloadPluginProcess: About to download file \"tool.pkg\" running plugin " + program +
                           " with argument " + GetParam().text + " --download=\"" + argumentFile + "\"",
                       "The plugin successfully completed the file download"}));
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, PluginCommandLineTest,
    ::testing::Values(CommandLineCase{"NoParameters", "null", "", {}},
                      CommandLineCase{"EmptyParameters", R"("")", "", {}},
                      CommandLineCase{"Words", R"("-v --region eu")", "-v --region eu", {"-v", "--region", "eu"}},
                      CommandLineCase{"QuotedStretch", R"("\"a b\" c")", R"("a b" c)", {"a b", "c"}},
                      CommandLineCase{"MarkedQuote", R"("\\\"q")", R"(\"q)", {"\"q"}},
                      CommandLineCase{"OtherBackslash", R"("a\\x")", R"(a\x)", {"a\\x"}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PluginDownload, TheArgumentFileHoldsTheEntryTheSourceAndBothPathsInOrder) {
  std::string const program = scratch.Script("fetch plugin", kRecorder);
  Install(program, {"s3"});
  ASSERT_EQ(Download(), Success());
  std::string const text = ReadAll(scratch.Records() + "/argument");
  std::string const argumentPath = Lines(ReadAll(scratch.Records() + "/argv")).back().substr(11);
  std::vector<std::pair<std::string, std::string>> const expected{
      {"name", "tool.pkg"},
      {"url", "s3://bucket/packages/tool.pkg"},
      {"hash", kHash},
      {"size", "1234"},
      {"relay_url", kSource},
      {"target_path", TargetPath()},
  };
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
  auto const& object = dynamic_cast<JSONObject const&>(*root);
  ASSERT_EQ(object.Count(), 7u);
  std::size_t previous = 0;
  for (auto const& [key, value] : expected) {
    std::size_t const at = text.find("\"" + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, previous) << key << " out of order";
    previous = at;
    auto const* member = dynamic_cast<JSONString const*>(object.Find(UTF8Ref(key)).get());
    ASSERT_NE(member, nullptr) << key;
    EXPECT_EQ(std::string(AsStringView(member->Text())), value) << key;
  }
  EXPECT_GT(text.find("\"result_path\":"), previous);
  auto const* result = dynamic_cast<JSONString const*>(object.Find(UTF8Ref("result_path")).get());
  ASSERT_NE(result, nullptr);
  std::string const resultPath(AsStringView(result->Text()));
  EXPECT_EQ(resultPath.rfind(scratch.Job() + "/zelnor", 0), 0u);
  EXPECT_NE(resultPath, argumentPath);
  EXPECT_EQ(ReadAll(TargetPath()), "payload");
  EXPECT_TRUE(LeftOver().empty());
}

// --- Results ---

struct ResultCase {
  char const* name;
  std::string script;
  Outcome outcome;
};
void PrintTo(ResultCase const& c, std::ostream* out) { *out << c.name; }

class PluginResultTest : public PluginDownload, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(PluginResultTest, DecidesTheOutcomeAndLeavesOnlyTheTarget) {
  std::string const program = scratch.Script("fetch plugin", GetParam().script);
  Install(program, {"*"});
  Outcome expected = GetParam().outcome;
  for (std::size_t at = expected.text.find("@TARGET@"); at != std::string::npos; at = expected.text.find("@TARGET@"))
    expected.text.replace(at, 8, TargetPath());
  EXPECT_EQ(Download(), expected);
  EXPECT_TRUE(LeftOver().empty());
  if (expected == Success()) {
    EXPECT_EQ(lines.back(), "The plugin successfully completed the file download");
  } else {
    EXPECT_NE(lines.back(), "The plugin successfully completed the file download");
  }
}

std::string Writes(std::string const& result, bool target = true) {
  return std::string(target ? "printf 'payload' > \"$target\"\n" : "") + "cat > \"$result\" <<'EOF'\n" + result +
         "\nEOF\n";
}

INSTANTIATE_TEST_SUITE_P(
    Results, PluginResultTest,
    ::testing::Values(
        ResultCase{"SuccessAlone", Writes(R"({"success": true})"), Success()},
        ResultCase{"SuccessWithOtherMembers", Writes(R"({"success": true, "retryable_failure": "x", "failure": 3})"),
                   Success()},
        ResultCase{"RetryableText",
                   Writes(R"({"success": false, "retryable_failure": "bucket busy", "failure": "ignored"})"),
                   {"DownloadPluginRetryableFailure", "bucket busy"}},
        ResultCase{"OnlyAFailureText", Writes(R"({"success": false, "retryable_failure": null, "failure": "no such key"})"),
                   {"DownloadPluginFailure", "no such key"}},
        ResultCase{"BothNull", Writes(R"({"success": false, "retryable_failure": null, "failure": null})"),
                   {"DownloadPluginFailure", "Insconsistent result file content"}},
        ResultCase{"BrokenJSON", Writes(R"({"success": tru)"),
                   {"DownloadPluginRetryableFailure",
                    "The plugin failed to write the response file or wrote an invalid one: InvalidJSON"}},
        ResultCase{"Untouched", "exit 0\n", {"other", "NoJSONValue"}},
        ResultCase{"NoSuccessMember", Writes(R"({"failure": "x"})"), {"other", "NoSuchJSONValue"}},
        ResultCase{"SuccessNotABoolean", Writes(R"({"success": "yes"})"), {"other", "JSONValueFieldTypeMismatch"}},
        ResultCase{"NoRetryableMember", Writes(R"({"success": false, "failure": "x"})"), {"other", "NoSuchJSONValue"}},
        ResultCase{"FailureNotAString", Writes(R"({"success": false, "retryable_failure": null, "failure": 7})"),
                   {"other", "JSONValueFieldTypeMismatch"}},
        ResultCase{"TooLargeResult",
                   "printf 'payload' > \"$target\"\nhead -c 70000 /dev/zero | tr '\\0' ' ' > \"$result\"\n",
                   {"DownloadPluginRetryableFailure",
                    "The plugin failed to write the response file or wrote an invalid one: the result file is larger "
                    "than 65536 bytes"}},
        ResultCase{"ResultReplacedByALink",
                   "printf 'payload' > \"$target\"\nprintf '{\"success\": true}' > '@REC@/elsewhere'\n"
                   "rm -f \"$result\"\nln -s '@REC@/elsewhere' \"$result\"\n",
                   {"DownloadPluginRetryableFailure",
                    "The plugin failed to write the response file or wrote an invalid one: the result file was "
                    "replaced by a link"}},
        ResultCase{"SuccessWithoutTarget", Writes(R"({"success": true})", false),
                   {"DownloadPluginFailure", "The plugin reported success but left no regular file at @TARGET@"}},
        ResultCase{"SuccessWithALinkAsTarget",
                   "printf 'payload' > '@REC@/real'\nln -s '@REC@/real' \"$target\"\n"
                   "printf '{\"success\": true}' > \"$result\"\n",
                   {"DownloadPluginFailure", "The plugin reported success but left no regular file at @TARGET@"}},
        ResultCase{"SuccessWithAFolderAsTarget", "mkdir \"$target\"\nprintf '{\"success\": true}' > \"$result\"\n",
                   {"DownloadPluginFailure", "The plugin reported success but left no regular file at @TARGET@"}}),
    [](auto const& info) { return std::string(info.param.name); });

// --- Programs that cannot be started ---

TEST_F(PluginDownload, AProgramRemovedSinceStartUpFailsForGood) {
  std::string const program = scratch.Script("fetch plugin", "exit 0\n");
  Install(program, {"s3"});
  std::filesystem::remove(program);
  EXPECT_EQ(Download(), (Outcome{"DownloadPluginFailure",
                                 "Failed to launch download plugin: ENOENT: No such file or directory"}));
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PluginDownload, AProgramWithoutExecutePermissionFailsForGood) {
  std::string const program = scratch.Script("fetch plugin", "exit 0\n", 0600);
  Install(program, {"s3"});
  EXPECT_EQ(Download(), (Outcome{"DownloadPluginFailure", "Failed to launch download plugin: EACCES: Permission denied"}));
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PluginDownload, AFileThatIsNoProgramIsNeverHandedToAShell) {
  // Without "#!" the system refuses the file; a shell would run it as a script.
  std::string const program = scratch.Path("not a program");
  plugin_test::WriteAll(program, "touch '" + scratch.Records() + "/ran'\n");
  chmod(program.c_str(), 0700);
  Install(program, {"s3"});
  EXPECT_EQ(Download(), (Outcome{"DownloadPluginFailure", "Failed to launch download plugin: ENOEXEC: Exec format error"}));
  EXPECT_FALSE(std::filesystem::exists(scratch.Records() + "/ran"));
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(PluginDownload, AProgramOpenedToOthersSinceStartUpIsNotRun) {
  std::string const program = scratch.Script("fetch plugin", "touch '@REC@/ran'\n");
  Install(program, {"s3"});
  chmod(program.c_str(), 0772);
  EXPECT_EQ(Download(), (Outcome{"DownloadPluginFailure",
                                 "Failed to launch download plugin: Insecure download plugin file: " + program}));
  EXPECT_FALSE(std::filesystem::exists(scratch.Records() + "/ran"));
  EXPECT_TRUE(plugin_test::Names(scratch.Job()).empty());
}

// --- What the plug-in inherits ---

TEST_F(PluginDownload, ThePluginGetsOnlyStandardInputOutputAndErrorOfTheAgent) {
  FileDescriptor const held(open("/dev/null", O_RDONLY));  // not close-on-exec
  ASSERT_TRUE(held.IsOpen());
  std::string const program = scratch.Script("fetch plugin", "echo $$ > '@REC@/pid'\nread line\n");
  Install(program, {"s3"});
  std::map<int, std::string> descriptors;
  std::thread looker([&] {
    if (!plugin_test::AwaitFile(scratch.Records() + "/pid")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string const folder = "/proc/" + plugin_test::Lines(ReadAll(scratch.Records() + "/pid")).at(0) + "/fd";
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
      std::error_code ignored;
      descriptors[std::stoi(entry.path().filename())] = std::filesystem::read_symlink(entry.path(), ignored);
    }
    status = 2;
  });
  EXPECT_EQ(Download(), (Outcome{"DownloadPluginCanceled", "DownloadPluginCanceled"}));
  looker.join();
  ASSERT_EQ(descriptors.count(0), 1u);
  EXPECT_EQ(descriptors[0].rfind("pipe:", 0), 0u) << descriptors[0];
  EXPECT_EQ(descriptors.count(1), 1u);
  EXPECT_EQ(descriptors.count(2), 1u);
  EXPECT_EQ(descriptors.count(held.Get()), 0u);
  // Beyond the three, only what the shell opened itself: its script.
  for (auto const& [fd, target] : descriptors)
    if (fd > 2) EXPECT_EQ(target, program) << fd;
}

// --- Pause and cancel ---

struct StopCase {
  char const* name;
  std::int32_t status;
  std::string notification;
  std::string logLine;
};
void PrintTo(StopCase const& c, std::ostream* out) { *out << c.name; }

// With the agent's own timings: a look once a second.
class PluginStopTest : public PluginDownload, public ::testing::WithParamInterface<StopCase> {
 protected:
  PluginStopTest() { active = &standard; }
  ClientDownloadPluginManager standard;
};

TEST_P(PluginStopTest, TellsThePluginOnItsInputAndEndsAsCanceled) {
  std::string const program =
      scratch.Script("fetch plugin", "touch '@REC@/started'\nread line\nprintf '%s\\n' \"$line\" > '@REC@/received'\n");
  Install(program, {"s3"});
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> stoppedAt{0};
  std::thread stopper([&] {
    if (plugin_test::AwaitFile(scratch.Records() + "/started")) {
      stoppedAt = Clock::now().time_since_epoch().count();
      status = GetParam().status;
    }
  });
  Outcome const outcome = Download();
  Clock::time_point const ended = Clock::now();
  stopper.join();
  EXPECT_EQ(outcome, (Outcome{"DownloadPluginCanceled", "DownloadPluginCanceled"}));
  EXPECT_EQ(ReadAll(scratch.Records() + "/received"), GetParam().notification + "\n");
  // Noticed at the next look, a second after the change at most; the bound is generous.
  EXPECT_LT(ended - Clock::time_point(Clock::duration(stoppedAt.load())), std::chrono::seconds(4));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], GetParam().logLine);
  EXPECT_TRUE(plugin_test::Names(scratch.Job()).empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, PluginStopTest,
                         ::testing::Values(StopCase{"Cancel", 2, "CancelAndExit",
                                                    "Notifying to the plug-in that it must cancel processing"},
                                           StopCase{"Pause", 1, "PauseAndExit",
                                                    "Notifying to the plug-in that it must pause processing"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PluginStubbornTest, APluginThatIgnoresEverythingIsKilledAndCollected) {
  plugin_test::Scratch scratch;
  plugin_test::LogCapture log{scratch.Path("Logs")};
  DownloadPluginTimings timings;
  timings.poll = std::chrono::milliseconds(50);
  timings.exitPolls = 4;
  timings.killGrace = std::chrono::milliseconds(300);
  ClientDownloadPluginManager manager(timings);
  std::string const program = scratch.Script(
      "stubborn plugin",
      "trap '' TERM\nsleep 100 &\necho $! > '@REC@/child'\necho $$ > '@REC@/pid'\n"
      "while :; do read line; sleep 0.05; done\n");
  scratch.Descriptor("plugin_s3", DescriptorText("s3", program));
  manager.Initialize(FileLocation(UTF8Ref(scratch.Plugins())));
  BaseDownloadPluginManager::Status status{0};
  std::thread stopper([&] {
    if (plugin_test::AwaitFile(scratch.Records() + "/pid")) status = 2;
  });
  std::vector<std::string> lines;
  DownloadFileInfo const entry("s3://b/k", "10", std::string("sha1:") + kHash, "k", true, false, 0, false);
  EXPECT_THROW(manager.Download(entry, URL(UTF8Ref(kSource)), FileLocation(UTF8Ref(scratch.Job())),
                                FileName(UTF8Ref(kTarget)), status,
                                [&](std::string_view line) { lines.emplace_back(line); }),
               DownloadPluginCanceled);
  stopper.join();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "The plugin didn't exit as requested. Killing it");
  pid_t const pid = std::stoi(ReadAll(scratch.Records() + "/pid"));
  pid_t const child = std::stoi(ReadAll(scratch.Records() + "/child"));
  // Collected: not even a zombie is left of the plug-in, and what it started is gone too.
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_TRUE(plugin_test::ProcessGone(child));
  EXPECT_TRUE(plugin_test::Names(scratch.Job()).empty());
}

}  // namespace plugin_manager_test
