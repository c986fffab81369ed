#pragma once
// What the command-line verbs say to the person at the terminal: text in the local code page
// on standard output or standard error, terminal echo, passwords read without echo, and the
// quiet flag of command-line tools. Everything here belongs to the verb's thread.

#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Core/StringFamily/UString.h"

// Writes the text (up to a NUL it may hold) in the local code page to standard error when
// toStandardError is set, else to standard output; with newLine a line feed follows and the
// stream is flushed.
void PrintToCommandLine(UStringRef<UTF8> const& text, bool newLine, bool toStandardError);
void Print(UStringRef<UTF8> const& text);
void PrintLn(UStringRef<UTF8> const& text);
void PrintErr(UStringRef<UTF8> const& text);
void PrintErrLn(UStringRef<UTF8> const& text);

// Switches the echo of the terminal on standard input; a descriptor that is no terminal is
// left alone.
void SetTerminalEcho(bool on);

// Asks the free-text question (Prompt) while echo is off, then writes a line feed to standard
// error, and gives the answer, wiped from memory when it goes; the terminal's settings are as
// before afterwards whatever happened. A failure of the prompt is passed on.
WipedText GetPassword(UStringRef<UTF8> const& prompt);

// -q of command-line tools: input prompts disabled. False at start.
bool GlobalQuietMode();
void SetGlobalQuietMode(bool quiet);

// The home directory of the real user; empty when the user database has no entry.
AutoUString<UTF8> getUserHomeDirectory();
