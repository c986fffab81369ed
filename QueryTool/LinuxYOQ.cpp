#include "QueryTool/LinuxYOQ.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Client/Evaluation/Questions/QuestionAsker.h"
#include "Client/Evaluation/Questions/Questioner.h"
#include "Files/FileIO.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"
#include "QueryTool/CoutLineReceiver.h"
#include "QueryTool/EditLine.h"
#include "QueryTool/InspectorUsage/YOQExpressionVisitor.h"
#include "QueryTool/QuestionInput/InvalidCharacterError.h"
#include "QueryTool/QuestionInput/QuestionFileFeeder.h"
#include "QueryTool/QuestionInput/YOQLineTranscoder.h"
#include "QueryTool/QuestionInput/YOQLocalText.h"
#include "QueryTool/QuestionInput/YOQLocalTextReceiver.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr std::size_t kMessageSize = 256;

void EndLine(LineReceiver& receiver) { receiver.ReceiveLineBreak(Range<unsigned long long>(0, 0)); }

// Lines without their break: the getline reading keeps it, the line editor does not.
void StripLineBreak(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// The editor is released however the mode ends.
struct LineInputCloser {
  LineInputCloser() = default;
  LineInputCloser(LineInputCloser const&) = delete;
  LineInputCloser& operator=(LineInputCloser const&) = delete;
  ~LineInputCloser() { EditLine::CloseLineInput(); }
};

// The usage dump is written once the mode is over, in this step rather than when the visitor
// goes: a failure is then said as one line, and the mode's result turns false.
bool WriteUsageDump(YOQExpressionVisitor& usage) {
  try {
    usage.WriteDump(GetEngineContext().GetTypeRegistry());
    return true;
  } catch (std::exception const& error) {
    std::fprintf(stderr, "yoq: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "yoq: the inspectors dump file could not be written\n");
  }
  return false;
}

// The usage dump, when its variable names a file, and the caller's visitor, both given to the
// asker. A dump file that cannot be used is told through `refused`, each mode in its own way; the
// answers do not depend on the dump and are still given, without it.
template <typename Refused>
void AttachVisitors(QuestionAsker& asker, YOQExpressionVisitor& usage, ExpressionVisitorFanOut& visitors,
                    InspectorExpressionVisitor* visitor, Refused refused) {
  try {
    if (usage.SetDumpFile()) visitors.Add(&usage);
  } catch (...) {
    refused(std::current_exception());
  }
  visitors.Add(visitor);
  asker.SetVisitor(visitors.Empty() ? nullptr : &visitors);
}

// File names are the bytes the user gave; they are shown as such.
std::string DisplayName(CopiedUString<UTF8> const& name) { return std::string(AsStringView(name.Ref())); }

// The question files as they stand when the mode starts, so that the output cannot be one of them.
// One that cannot be found is no file the output could empty; reading it fails on its own.
std::vector<CoutLineReceiver::InputIdentity> IdentitiesOf(std::vector<CopiedUString<UTF8>> const& names) {
  std::vector<CoutLineReceiver::InputIdentity> identities;
  for (CopiedUString<UTF8> const& name : names) {
    struct stat info {};
    if (::stat(DisplayName(name).c_str(), &info) == 0) identities.push_back({info.st_dev, info.st_ino});
  }
  return identities;
}

// Typed questions may come from a file given as standard input.
std::vector<CoutLineReceiver::InputIdentity> IdentityOfStandardInput() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return {};
  return {{info.st_dev, info.st_ino}};
}

}  // namespace

bool LinuxYOQ::Evaluate(InspectorContext* context) {
  CoutLineReceiver output(m_outputFile.Ref(), IdentityOfStandardInput());
  unsigned char messageStorage[kMessageSize];
  ExpressionMessageMaker messages(messageStorage, messageStorage + kMessageSize);
  yoqGuardReceiver guard(context, true);
  // The question is typed, not echoed: the terminal shows it already.
  QuestionAsker asker(false);
  Questioner questioner;

  // What is typed and what is answered are in the terminal's encoding alike.
  YOQLineTranscoder transcoder(YOQLocalText::EncodingName(), GetVKFEncodingName());
  CharacterSet answers(transcoder.LocalName(), CharacterSet::StopOnInvalidCharacter, true);
  YOQLocalTextReceiver copies(output, transcoder);
  asker.SetOutputCharacterSet(&answers);

  // Interactive answers always carry their time.
  asker(output, guard, messages, true, true, true, m_showTypes);
  // The usage is recorded before a time limit starts its clock, so the limit is the question's.
  YOQExpressionVisitor usage;
  ExpressionVisitorFanOut visitors;
  AttachVisitors(asker, usage, visitors, m_visitor, [&output](std::exception_ptr const& refusal) {
    output.Receive("E: "_cd);
    try {
      std::rethrow_exception(refusal);
    } catch (InvalidInspectorsDumpFile const& error) {
      output.Receive(ConstData(std::string_view(error.what())));
    } catch (...) {
      output.Receive("Unable to use the file path from variable YOQDumpInspectorsFilePath"_cd);
    }
    EndLine(output);
  });
  questioner(copies, asker);
  questioner.Start(0);

  LineInputCloser const closer;
  if (MacintoshPlatform::InitLineInput()) output.SetPrefixToDrop(UTF8Ref("Q: "));

  for (;;) {
    // Answers the previous question and shows the prompt when the line editor does not.
    questioner.Receive("Q: "_cd);
    bool ended = false;
    std::string line = EditLine::GetLineInput("Q: ", ended);
    if (ended) break;
    StripLineBreak(line);

    AutoUString<IANANamedTextEncoding> converted;
    CharacterSetResult const result = transcoder.Convert(ConstData(std::string_view(line)), converted);
    // The time of an answer excludes the typing.
    asker.ResetTimer();
    if (!result.IsSuccess()) {
      SendInvalidCharacterError(output, result);
      questioner.Start(0);
      continue;
    }
    // The question is complete only at its line break, so the refresh comes after the typing.
    if (m_loopStart) m_loopStart();
    questioner.Receive(ConstData(converted.Ref()));
    EndLine(questioner);
  }
  bool const dumped = WriteUsageDump(usage);
  bool const written = output.Close();
  return dumped && written;
}

bool LinuxYOQ::Evaluate(int, char const* const*, InspectorContext* context) {
  CoutLineReceiver output(m_outputFile.Ref(), IdentitiesOf(m_inputFiles));
  unsigned char messageStorage[kMessageSize];
  ExpressionMessageMaker messages(messageStorage, messageStorage + kMessageSize);
  yoqGuardReceiver guard(context, true);
  QuestionAsker asker;
  Questioner questioner;

  // Question files are read, and answers written, in the user's encoding, so that an answer
  // file read back as questions reproduces itself.
  YOQLineTranscoder transcoder(YOQLocalText::EncodingName(), GetVKFEncodingName());
  CharacterSet answers(transcoder.LocalName(), CharacterSet::StopOnInvalidCharacter, true);
  YOQLocalTextReceiver copies(output, transcoder);
  asker.SetOutputCharacterSet(&answers);
  asker.SetEchoReceiver(&copies);

  asker(output, guard, messages, true, m_timing, true, m_showTypes);
  YOQExpressionVisitor usage;
  ExpressionVisitorFanOut visitors;
  AttachVisitors(asker, usage, visitors, m_visitor, [](std::exception_ptr const& refusal) {
    try {
      std::rethrow_exception(refusal);
    } catch (std::exception const& error) {
      std::fprintf(stderr, "yoq: %s\n", error.what());
    }
  });
  questioner(copies, asker);

  // Files are answered as of one moment: the questions of a batch see the same machine.
  if (m_loopStart && !m_inputFiles.empty()) m_loopStart();
  bool everyFileRead = true;
  for (CopiedUString<UTF8> const& name : m_inputFiles) {
    // The feeder restarts the questioner at the file's start, so that a question that ended one
    // file is not continued by the first line of the next.
    QuestionFileFeeder feeder(questioner, output, transcoder);
    try {
      ReadFile(FileLocation(name.Ref()), feeder);
    } catch (CharacterSetResult const& result) {
      WriteRestrictedCharacterSet(output, result);
      output.Receive(" included in file: "_cd);
      output.Receive(ConstData(name.Ref()));
      EndLine(output);
      questioner.Start(0);
    } catch (std::exception const& error) {
      // A folder, a missing file, a read that fails: one line each, and the next file follows.
      everyFileRead = false;
      std::fprintf(stderr, "yoq: %s: %s\n", DisplayName(name).c_str(), error.what());
    }
  }
  bool const dumped = WriteUsageDump(usage);
  bool const written = output.Close();
  return everyFileRead && dumped && written;
}

void LinuxYOQ::EvaluateAsCoprocess(YOQEvalContext& context, CoprocessPipes pipes) {
  RunCoprocessServer(context, YoqTimingInspectorInterrupterPortHelper::The(), pipes, m_loopStart);
}
