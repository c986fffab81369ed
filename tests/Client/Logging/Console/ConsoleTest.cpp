/*
 * Checks the console helpers by swapping the process's own descriptors: what is printed goes to a
 * temporary file and is read back, and the password test puts a pseudo-terminal in place of
 * standard input and types into its other end. The formatting tests watch the counter behind
 * FormattingAttempts, and the last test hands an argument array to CommandLineParser. Descriptors
 * and the C locale belong to the whole process, so a test that changes them puts them back at its
 * end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Client/Logging/Console/CommandLineParser.h"
#include "Client/Logging/Console/ConsoleOutput.h"
#include "Client/Logging/Console/FormattedString.h"
#include "tests/UStringText.h"

namespace {

using zln_test::Text;

// Sends what the process writes to one descriptor into a temporary file while it lives.
class CapturedDescriptor {
 public:
  explicit CapturedDescriptor(int descriptor) : m_descriptor(descriptor), m_file(std::tmpfile()) {
    // Text still buffered in stdio has to reach the old target first, or it would turn up in the
    // capture.
    std::fflush(nullptr);
    m_saved = dup(descriptor);
    dup2(fileno(m_file), descriptor);
  }
  ~CapturedDescriptor() {
    Restore();
    std::fclose(m_file);
  }
  std::string Restore() {
    std::fflush(nullptr);
    // Lets Restore run twice: a test calls it for the text and the destructor calls it again, when
    // the descriptor is already back.
    if (m_saved >= 0) {
      dup2(m_saved, m_descriptor);
      close(m_saved);
      m_saved = -1;
    }
    std::string captured;
    // The duplicated descriptor shares the file's offset, which the writes left at the end.
    std::rewind(m_file);
    for (int c; (c = std::fgetc(m_file)) != EOF;) captured.push_back(static_cast<char>(c));
    return captured;
  }

 private:
  int m_descriptor;
  std::FILE* m_file;
  int m_saved = -1;
};

TEST(ConsoleTest, PrintsUpToAnEmbeddedNulAndEndsLinesOnRequest) {
  CapturedDescriptor out(STDOUT_FILENO);
  // The length 12 is 6 + 1 + 5, so the string really holds the NUL and "after".
  std::string const withNul("before\0after", 12);
  Print(UTF8Ref(withNul));
  PrintLn(UTF8Ref(" done"));
  EXPECT_EQ(out.Restore(), "before done\n");
}

TEST(ConsoleTest, PasswordQuestionLeavesTheEchoAsItWasWhetherTheReadSucceedsOrFails) {
  int const master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  int const slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int const savedInput = dup(STDIN_FILENO);
  dup2(slave, STDIN_FILENO);
  CapturedDescriptor err(STDERR_FILENO);
  auto echoIsOn = [] {
    termios attributes{};
    return tcgetattr(STDIN_FILENO, &attributes) == 0 && (attributes.c_lflag & ECHO) != 0;
  };
  SetTerminalEcho(true);
  ASSERT_TRUE(echoIsOn());

  // The answer is typed before the question is asked, so the read finds a whole line waiting and
  // does not block.
  ASSERT_EQ(write(master, "s3cret\n", 7), 7);
  EXPECT_EQ(Text(GetPassword(UTF8Ref("Enter the password")).Ref()), "s3cret");
  EXPECT_TRUE(echoIsOn());

  // A terminal that had echo off before the question keeps it off.
  SetTerminalEcho(false);
  ASSERT_EQ(write(master, "x\n", 2), 2);
  EXPECT_EQ(Text(GetPassword(UTF8Ref("Enter the password")).Ref()), "x");
  EXPECT_FALSE(echoIsOn());
  SetTerminalEcho(true);

  ASSERT_EQ(write(master, "\x04", 1), 1);  // end of input typed at the terminal: an empty answer
  EXPECT_EQ(Text(GetPassword(UTF8Ref("Enter the password")).Ref()), "");
  EXPECT_TRUE(echoIsOn());

  EXPECT_EQ(err.Restore(), "Enter the password: \nEnter the password: \nEnter the password: \n");
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(slave);
  close(master);
}

TEST(ConsoleTest, FormatsOnceUntilTheFirstBufferIsFull) {
  struct Case {
    int length;
    unsigned long long attempts;
  };
  // "%*d" takes its width from c.length, so 7 is padded to exactly that length. 126 characters fit
  // at the first attempt, 127 need a second and 256 a third.
  for (Case const& c : std::vector<Case>{{126, 1}, {127, 2}, {255, 2}, {256, 3}, {600, 4}}) {
    unsigned long long const before = FormattingAttempts();
    AutoUString<UTF8> const text = MakeFormattedString("%*d", c.length, 7);
    EXPECT_EQ(FormattingAttempts() - before, c.attempts) << c.length;
    EXPECT_EQ(Text(text), std::string(static_cast<std::size_t>(c.length - 1), ' ') + "7");
  }
  EXPECT_EQ(Text(MakeFormattedString("%s has %u files", "site", 3u)), "site has 3 files");
}

TEST(ConsoleTest, AFormattingFailureEndsInsteadOfGrowingForever) {
  // Copied into a string, because a later setlocale may overwrite the text it returned.
  std::string const locale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");  // a wide character beyond ASCII has no form here
  EXPECT_THROW(MakeFormattedString("%ls", L"\u20ac"), std::invalid_argument);
  std::setlocale(LC_ALL, locale.c_str());
}

TEST(ConsoleTest, ArgumentsBecomeUTF8TextInOrder) {
  char const* const argv[] = {"/usr/bin/ZLNAgent", "-q", "caf\xc3\xa9", nullptr};
  CommandLineParser parser(3, argv);
  ASSERT_EQ(parser.GetArgs().size(), 3u);
  EXPECT_EQ(Text(parser.GetArgs()[0].Ref()), "/usr/bin/ZLNAgent");
  EXPECT_EQ(Text(parser.GetArgs()[2].Ref()), "caf\xc3\xa9");
  EXPECT_TRUE(parser.GetAppName().empty());
  EXPECT_FALSE(GlobalQuietMode());
}

}  // namespace
