#include "QueryTool/LinuxYOQ.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "Client/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/GuardReceivers/yoqGuardReceiver.h"
#include "Client/Questions/QuestionAsker.h"
#include "Client/Questions/Questioner.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "QueryTool/CoutLineReceiver.h"
#include "QueryTool/EditLine.h"
#include "QueryTool/YOQLocalText.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr std::size_t kMessageSize = 256;

void EndLine(LineReceiver& receiver) { receiver.ReceiveLineBreak(Range<unsigned long long>(0, 0)); }

void WriteRestrictedCharacterSet(LineReceiver& output, CharacterSetResult const& result) {
  output.Receive("E: Relevance expressions are restricted to VKF character set. "_cd);
  output.Receive("Invalid character: "_cd);
  output.Receive(ConstData(std::string_view(result.InvalidCharacters())));
}

// The lines of one question file, each transcoded from UTF-8 to the content-file encoding in
// which questions are evaluated, and fed to the questioner with its line break. A line that
// cannot be transcoded becomes an error line and drops the question it belonged to.
class QuestionFileFeeder : public LineReceiver {
 public:
  QuestionFileFeeder(Questioner& questioner, LineReceiver& output) : m_questioner(questioner), m_output(output) {}

  void Start(unsigned long long) override { m_line.clear(); }
  void Receive(ConstData text) override { m_line.append(reinterpret_cast<char const*>(text.begin()), text.size()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { FeedLine(); }
  void ReceiveEnd(unsigned long long) override {
    if (!m_line.empty()) FeedLine();
  }

 private:
  void FeedLine() {
    std::string line;
    line.swap(m_line);
    try {
      AutoUString<IANANamedTextEncoding> const converted =
          Transcoder<IANANamedTextEncoding, UTF8>(GetVKFNamedTextEncoding())(UTF8Ref(line),
                                                                              CharacterSet::StopOnInvalidCharacter);
      m_questioner.Receive(ConstData(converted.Ref()));
      EndLine(m_questioner);
    } catch (CharacterSetResult const& result) {
      SendInvalidCharacterError(m_output, result);
      m_questioner.Start(0);
    }
  }

  Questioner& m_questioner;
  LineReceiver& m_output;
  std::string m_line;
};

// Lines without their break: the fgets reading keeps it, the line editor does not.
void StripLineBreak(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

}  // namespace

void SendInvalidCharacterError(LineReceiver& output, CharacterSetResult const& result) {
  WriteRestrictedCharacterSet(output, result);
  EndLine(output);
}

void LinuxYOQ::Evaluate(InspectorContext* context) {
  CoutLineReceiver output(m_outputFile.Ref());
  unsigned char messageStorage[kMessageSize];
  ExpressionMessageMaker messages(messageStorage, messageStorage + kMessageSize);
  yoqGuardReceiver guard(context, true);
  // The question is typed, not echoed: the terminal shows it already.
  QuestionAsker asker(false);
  Questioner questioner;

  // Interactive answers always carry their time.
  asker(output, guard, messages, true, true, true, m_showTypes);
  asker.SetVisitor(m_visitor);
  questioner(output, asker);
  questioner.Start(0);

  if (MacintoshPlatform::InitLineInput()) output.SetPrefixToDrop(UTF8Ref("Q: "));

  CharacterSet local(YOQLocalText::EncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet vkf(GetVKFEncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  IANANamedTextEncoding const localTag(local.Name());

  for (;;) {
    // Answers the previous question and shows the prompt when the line editor does not.
    questioner.Receive("Q: "_cd);
    bool ended = false;
    std::string line = EditLine::GetLineInput("Q: ", ended);
    if (ended) break;
    StripLineBreak(line);

    auto const* begin = reinterpret_cast<unsigned char const*>(line.data());
    AutoUString<IANANamedTextEncoding> converted;
    CharacterSetResult result{ICUResult("")};
    try {
      result = local.Convert(UStringRef<IANANamedTextEncoding>(begin, begin + line.size(), localTag), vkf, converted);
    } catch (CharacterSetResult const& error) {
      SendInvalidCharacterError(output, error);
      questioner.Start(0);
      continue;
    } catch (NamedNotIANAUTF8Encoding const&) {
      SendInvalidCharacterError(output, result);
      questioner.Start(0);
      continue;
    }
    // The time of an answer excludes the typing.
    asker.ResetTimer();
    if (!result.IsSuccess()) {
      SendInvalidCharacterError(output, result);
      questioner.Start(0);
      continue;
    }
    questioner.Receive(ConstData(converted.Ref()));
    EndLine(questioner);
  }

  EditLine::CloseLineInput();
}

void LinuxYOQ::Evaluate(int, char const* const*, InspectorContext* context) {
  CoutLineReceiver output(m_outputFile.Ref());
  unsigned char messageStorage[kMessageSize];
  ExpressionMessageMaker messages(messageStorage, messageStorage + kMessageSize);
  yoqGuardReceiver guard(context, true);
  QuestionAsker asker;
  Questioner questioner;

  asker(output, guard, messages, true, m_timing, true, m_showTypes);
  asker.SetVisitor(m_visitor);
  questioner(output, asker);

  for (CopiedUString<UTF8> const& name : m_inputFiles) {
    // Each file starts afresh, so that a question that ended one file is not continued by the
    // first line of the next.
    questioner.Start(0);
    QuestionFileFeeder feeder(questioner, output);
    try {
      errno = 0;
      ReadFile(FileLocation(name.Ref()), feeder);
      questioner.ReceiveEnd(0);
    } catch (CharacterSetResult const& result) {
      WriteRestrictedCharacterSet(output, result);
      output.Receive(" included in file: "_cd);
      std::string const localName = YOQLocalText::FromUTF8OrAsIs(name.Ref());
      output.Receive(ConstData(std::string_view(localName)));
      EndLine(output);
    } catch (FileIOError const&) {
      std::string const localName = YOQLocalText::FromUTF8OrAsIs(name.Ref());
      if (errno == 0) errno = EIO;
      std::perror(localName.c_str());
    }
  }
}
