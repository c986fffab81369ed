/*
 * Converts UTF-8 text to the local code page and writes it to the standard streams, and asks for
 * passwords with echo switched off. The print helpers differ only in the flags they hand to
 * PrintToCommandLine. GetPassword leaves the terminal handling to the scope of an EchoRestorer
 * around the prompt.
 */
#include "Client/Logging/Console/ConsoleOutput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Processes/UNIXPasswdDB.h"
#include "Strings/LocalEncoding.h"

namespace {

bool g_quietMode = false;

// Gives the terminal back its settings as they were when the password question ends, however
// it ends: a terminal that had echo off keeps it off.
class EchoRestorer {
 public:
  // m_attributes is declared before m_saved, so it is zeroed first and then filled by tcgetattr;
  // in the other order its initializer would wipe the saved settings.
  EchoRestorer() : m_saved(tcgetattr(STDIN_FILENO, &m_attributes) == 0) { SetTerminalEcho(false); }
  ~EchoRestorer() {
    try {
      // The Enter that ended the answer was not echoed, so the cursor is still on the question's
      // line.
      PrintErrLn(UStringRef<UTF8>());
    } catch (...) {
      // The empty line is a courtesy; the settings below are what matters.
    }
    // Without the check, zeroed attributes would be applied when nothing could be read at the
    // start.
    if (m_saved) tcsetattr(STDIN_FILENO, TCSANOW, &m_attributes);
  }
  EchoRestorer(EchoRestorer const&) = delete;
  EchoRestorer& operator=(EchoRestorer const&) = delete;

 private:
  termios m_attributes{};
  bool m_saved;
};

}  // namespace

void PrintToCommandLine(UStringRef<UTF8> const& text, bool newLine, bool toStandardError) {
  AutoNullTerminated<Local8Bit> const local =
      AutoNullTerminated<Local8Bit>(MacintoshPlatform::ToLocal8Bit(text), false);
  std::FILE* const stream = toStandardError ? stderr : stdout;
  std::fputs(local.Get(), stream);
  if (newLine) {
    std::fputc('\n', stream);
    std::fflush(stream);
  }
}

void Print(UStringRef<UTF8> const& text) { PrintToCommandLine(text, false, false); }
void PrintLn(UStringRef<UTF8> const& text) { PrintToCommandLine(text, true, false); }
void PrintErr(UStringRef<UTF8> const& text) { PrintToCommandLine(text, false, true); }
void PrintErrLn(UStringRef<UTF8> const& text) { PrintToCommandLine(text, true, true); }

void SetTerminalEcho(bool on) {
  termios attributes{};
  if (tcgetattr(STDIN_FILENO, &attributes) != 0) return;
  if (on)
    attributes.c_lflag |= ECHO;
  else
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &attributes);
}

WipedText GetPassword(UStringRef<UTF8> const& prompt) {
  EchoRestorer const restorer;
  // The prompt returns before the restorer is destroyed, so echo stays off while the person types.
  return WipedText(Prompt(prompt, UStringRef<UTF8>()));
}

bool GlobalQuietMode() { return g_quietMode; }

void SetGlobalQuietMode(bool quiet) { g_quietMode = quiet; }

AutoUString<UTF8> getUserHomeDirectory() {
  passwd* entry = nullptr;
  if (UNIXPasswdDB::lookupPW(static_cast<unsigned int>(getuid()), &entry) != 0 || !entry) return {};
  // The entry is freed on return; home points into it, so the conversion has to happen while owner
  // lives.
  std::unique_ptr<passwd, decltype(&std::free)> const owner(entry, &std::free);
  char const* const home = entry->pw_dir ? entry->pw_dir : "";
  return MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(home, home + std::strlen(home)));
}
