/*
 * Follows MessagePartMaker as it walks nested messages and compares the order of its calls with
 * expected lists. Walk sends a message through a line maker, a message maker and the part maker
 * into a Recorder, which writes down each event as text. The set of types given to the Recorder
 * decides which bodies are opened up; the others arrive as plain bodies. The last test builds a
 * message nested too deeply and expects it to be refused.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/Parts/MessagePartMaker.h"

namespace {

// Records the events of every part as text; descends into the types it is given.
class Recorder : public MessagePartReceiver {
 public:
  explicit Recorder(std::set<MIMEType::Type> descend) : m_descend(std::move(descend)) {}

  void Start(unsigned long long) override { events.push_back("Start"); }
  // Records the name and ignores the value. The walk still learns the type and boundary of a part,
  // so it does not depend on what is returned here.
  DataReceiver& StartField(unsigned long long, ConstData name) override {
    events.push_back("Field " + std::string(reinterpret_cast<char const*>(name.begin()), name.size()));
    return DataReceiver::Ignore();
  }
  void EndField(unsigned long long) override {}
  // Every body goes to the same line receiver, whose Start clears the text of the one before.
  LineReceiver& StartBody(unsigned long long) override {
    events.push_back("Body");
    return m_lines;
  }
  // Reports the text collected by the latest body. In the expected lists a part that was descended
  // into has a RecurseEnd in this place instead.
  void ReceiveEnd(unsigned long long) override { events.push_back("End " + m_lines.text); }
  // Returning false makes the body arrive through StartBody; returning true has it divided into
  // parts, with RecurseEnd called at the end.
  bool RecurseStartBody(unsigned long long, MIMEType& type) override {
    return m_descend.count(type.Value()) != 0;
  }
  void RecurseEnd(unsigned long long, MIMEType& type) override {
    events.push_back("RecurseEnd " + std::to_string(type.Value()));
  }
  // Supplies a splitter for message/rfc822 itself, so that an enclosed message can be walked, and
  // leaves other types to the base class.
  MessageSplitterFactory& SplitterFactory(MIMEType& type) override {
    if (type.Value() == MIMEType::messageRFC822) return m_messages;
    return MessagePartReceiver::SplitterFactory(type);
  }

  std::vector<std::string> events;

 private:
  class Lines : public LineReceiver {
   public:
    void Start(unsigned long long) override { text.clear(); }
    void Receive(ConstData piece) override {
      text.append(reinterpret_cast<char const*>(piece.begin()), piece.size());
    }
    // Marks a break with "/", so "a/b" stands for two lines.
    void ReceiveLineBreak(Range<unsigned long long>) override { text += "/"; }
    void ReceiveEnd(unsigned long long) override {}
    std::string text;
  } m_lines;
  std::set<MIMEType::Type> m_descend;
  RFC822SplitterFactory m_messages;
};

std::vector<std::string> Walk(std::string const& message, std::set<MIMEType::Type> descend) {
  Recorder recorder(std::move(descend));
  MessagePartMaker parts(recorder);
  MessageMaker maker(parts);
  LineMaker lines(maker);
  StartReceiveAndEnd(lines, ConstData(std::string_view(message)));
  return recorder.events;
}

// The first part has a header field, while the second begins with the empty line that ends a
// header without fields.
std::string const kMixed =
    "Content-Type: multipart/mixed; boundary=X\n\n--X\nContent-Type: text/plain\n\none\n--X\n\ntwo\n--X--\n";

TEST(MessagePartMaker, WalksThePartsOfTheBodiesItDescendsInto) {
  EXPECT_EQ(Walk(kMixed, {MIMEType::multipartMixed}),
            (std::vector<std::string>{"Start", "Field content-type", "Start", "Field content-type", "Body",
                                      "End one", "Start", "Body", "End two", "RecurseEnd 20480"}));
  // Nothing is opened, so the delimiters come through as ordinary text, including the final break,
  // which no outer delimiter claims.
  EXPECT_EQ(Walk(kMixed, {}),
            (std::vector<std::string>{"Start", "Field content-type", "Body",
                                      "End --X/Content-Type: text/plain//one/--X//two/--X--/"}));
  // A digest's parts are messages; a message inside is walked as one more nested part.
  std::string const digest =
      "Content-Type: multipart/digest; boundary=D\n\n--D\n\nSubject: inner\n\nbody\n--D--\n";
  // The digest's part has no Content-Type and is taken as a message, type 24576. That explains the
  // two Starts in a row: one for the part and one for the message inside it. The ends come
  // innermost first, 24576 before 20482.
  EXPECT_EQ(Walk(digest, {MIMEType::multipartDigest, MIMEType::messageRFC822}),
            (std::vector<std::string>{"Start", "Field content-type", "Start", "Start", "Field subject",
                                      "Body", "End body", "RecurseEnd 24576", "RecurseEnd 20482"}));
  std::string const nested =
      "Content-Type: multipart/mixed; boundary=A\n\n--A\nContent-Type: multipart/related; boundary=B\n\n"
      "--B\n\nleaf\n--B--\n--A--\n";
  // The inner multipart, 20489, must be finished before the outer one, 20480.
  EXPECT_EQ(Walk(nested, {MIMEType::multipartMixed, MIMEType::multipartRelated}),
            (std::vector<std::string>{"Start", "Field content-type", "Start", "Field content-type", "Start",
                                      "Body", "End leaf", "RecurseEnd 20489", "RecurseEnd 20480"}));
}

TEST(MessagePartMaker, RefusesNestingBeyondItsBound) {
  std::string message;
  // The loop includes kMaxDepth itself and so builds one level more than the bound.
  for (std::size_t i = 0; i <= MessagePartMaker::kMaxDepth; ++i) {
    // Each round writes a header, the empty line and an opening delimiter, so the next round's
    // header lands inside the new part. The "z" keeps one boundary from being the beginning of
    // another: without it "--b1" would also match the line "--b10", as a delimiter may be followed
    // by further characters.
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "z\n\n--b" +
               std::to_string(i) + "z\n";
  }
  message += "\nleaf\n";
  EXPECT_THROW(Walk(message, {MIMEType::multipartMixed}), MIMENestingTooDeep);
}

}  // namespace
