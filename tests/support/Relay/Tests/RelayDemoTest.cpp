// The demo program: it serves a folder of sites, prints its ports, answers there, and removes its
// folder when told to stop.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/Relay/Tests/RelayTestSupport.h"

namespace relay_demo_test {

// The value after the label on a line of the output, up to the line's end.
std::string Value(std::string const& output, std::string const& label) {
  // The label may stand anywhere in the output, not just at the start of a line, and the first
  // match wins. "http port: " doesn't match inside "https port: " because of the s before the
  // space.
  std::size_t const at = output.find(label);
  if (at == std::string::npos) return "";
  std::size_t const from = at + label.size();
  // For "http port: 8080\n" the value starts at 11 and the newline is at 15, so four characters
  // are taken. Without a newline the count is huge and substr stops at the end of the text.
  return output.substr(from, output.find('\n', from) - from);
}

TEST(RelayDemo, ServesAFolderOfSitesAndPrintsItsPorts) {
  relay_test::ScratchFolder const temporary;
  std::string const root = temporary.Path();
  // The numbered subfolders become versions 1 and 2 of one site. Actions has its file directly
  // inside and is expected as version 1.
  std::filesystem::create_directories(root + "/sites/Demo Site/1");
  std::filesystem::create_directories(root + "/sites/Demo Site/2");
  std::filesystem::create_directories(root + "/sites/Actions");
  relay_test::WriteFile(root + "/sites/Demo Site/1/readme.txt", "first\r\n");
  relay_test::WriteFile(root + "/sites/Demo Site/2/readme.txt", "second\r\n");
  relay_test::WriteFile(root + "/sites/Actions/task.fxf", "task\r\n");
  std::string const output = root + "/output";

  std::vector<std::string> arguments{ZLN_TEST_RELAY_DEMO, root + "/sites", "--action", "actions",
                                     "--compressed",      "--seconds",     "120"};
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, so that vector must not change or go away
  // before the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The child's standard output goes to a file, which the test can read again and again while the
  // demo runs.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so anything but 0 is a failure to start.
  ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);

  // Making the keys takes a while on a busy machine: up to a minute, unless the demo ends first.
  std::string printed;
  int status = 0;
  pid_t ended = 0;
  // 6000 rounds of 10 ms make the minute. The line for Demo Site ends the wait, so the ports, the
  // certificate path and the Actions line checked below must be in the output by then.
  for (int wait = 0; wait < 6000 && ended == 0 && printed.find("site \"Demo Site\"") == std::string::npos;
       ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    printed = relay_test::FileText(output);
    // WNOHANG gives 0 while the demo runs and its process id once it has ended.
    ended = ::waitpid(child, &status, WNOHANG);
  }
  ASSERT_EQ(ended, 0) << "the demo ended early: " << printed;
  std::string const httpPort = Value(printed, "http port: ");
  std::string const httpsPort = Value(printed, "https port: ");
  std::string const rootCertificate = Value(printed, "root certificate: ");
  EXPECT_NE(httpPort, "") << printed;
  EXPECT_NE(httpsPort, "") << printed;
  EXPECT_NE(printed.find("site \"Actions\" version 1: gather URL http://127.0.0.1:" + httpPort +
                         "/sites/actions, masthead "),
            std::string::npos)
      << printed;
  EXPECT_TRUE(std::filesystem::exists(rootCertificate)) << printed;

  // stoul throws on empty text, which would leave the test before the child is stopped.
  if (!httpPort.empty()) {
    // The client claims version 1 while the folder holds version 2, so the reply must offer the
    // difference from 1.
    std::string const reply =
        relay_test::Exchange(std::uint16_t(std::stoul(httpPort)),
                             "GET /sites/demo_site HTTP/1.0\r\nx_zelnor_client_site_version: 1\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << reply;
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zlngather-diffsite-url"), "/archives/demo_site/__diffsite1");
    std::string const actionList = relay_test::ReplyBody(
        relay_test::Exchange(std::uint16_t(std::stoul(httpPort)), "GET /sites/actions HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(actionList.substr(0, 7), "##SC001");
  }

  ::kill(child, SIGTERM);
  // The demo gets up to ten seconds, 1000 rounds of 10 ms, to clean up and end.
  for (int wait = 0; wait < 1000 && ended == 0; ++wait) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the demo did not end on SIGTERM";
  }
  // A process killed by the signal itself would fail WIFEXITED, so the demo has to catch SIGTERM
  // and return 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // An empty path counts as a failure here, because nothing would then show that the folder is
  // gone.
  EXPECT_FALSE(rootCertificate.empty() ||
               std::filesystem::exists(std::filesystem::path(rootCertificate).parent_path()));
}

TEST(RelayDemo, RefusesWrongArgumentsAndMissingFolders) {
  relay_test::ScratchFolder const temporary;
  std::string const output = temporary.Path() + "/output";
  // Exit code 2 stands for a wrong command line and 1 for a folder that can't be served.
  EXPECT_EQ(relay_test::RunTool({ZLN_TEST_RELAY_DEMO}, output).exitCode, 2);
  EXPECT_EQ(relay_test::RunTool({ZLN_TEST_RELAY_DEMO, "/tmp", "--seconds", "0"}, output).exitCode, 2);
  EXPECT_EQ(relay_test::RunTool({ZLN_TEST_RELAY_DEMO, "/tmp", "--unknown"}, output).exitCode, 2);
  relay_test::ToolResult const missing =
      relay_test::RunTool({ZLN_TEST_RELAY_DEMO, "/nonexistent/sites"}, output);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("/nonexistent/sites"), std::string::npos) << missing.output;
}

}  // namespace relay_demo_test
