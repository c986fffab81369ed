#pragma once
// Which content-message states a report carries. A message's content type is kept in bits 3 to
// 7 of its notation's state word once known; the decisions below read it together with the
// message's flags, the site's kind and what the server can take.

#include <cstdint>
#include <string_view>

// The content type bits; all clear while the type is not determined.
enum class CorvaneType : std::uint16_t {
  Unknown = 0,
  OldStyleAnalysis = 0x08,
  Action = 0x10,
  Content = 0x20,
  NewStyleAnalysis = 0x40,
  AnalysisTemplate = 0x80,
};
inline constexpr std::uint16_t kCorvaneTypeMask = 0xf8;

// The name prefix of message files whose messages on an action-type site are never reported.
inline constexpr char const cQuestionFile[] = "question";

// What the message's MIME structure showed when it was read.
struct CorvaneShape {
  bool readable = false;
  bool newStyleAnalysis = false;
  bool analysisTemplate = false;
  // The body's media type and subtype, in lower case.
  std::string_view type;
  std::string_view subtype;
  // The parts of a multipart body, and the media subtype of the first of them.
  std::uint32_t parts = 0;
  std::string_view firstPartType;
  std::string_view firstPartSubtype;
};

// The content type of a message of that shape; an unreadable message is ordinary content.
CorvaneType ClassifyCorvane(CorvaneShape const& shape);
// The state word with the type's bit set when no type bit is set yet; otherwise unchanged.
std::uint16_t WithCorvaneType(std::uint16_t state, CorvaneType type);
CorvaneType CorvaneTypeOf(std::uint16_t state);

// The facts of a message and its notation that decide whether its state is reported.
struct CorvaneFacts {
  bool relevant = false;
  bool userNotify = false;
  bool multiActionGroupMember = false;
  // The report sequence in which its state was last reported.
  std::uint32_t reportSequence = 0;
  // It became not relevant at some time (its not-relevant date is not zero).
  bool everNotRelevant = false;
  bool siteKnown = true;
  // The master action site, an operator site or a mailbox site.
  bool actionTypeSite = false;
  CorvaneType type = CorvaneType::Unknown;
  std::string_view fileName;
};

// The first test of a message's state: a full refresh restates what was reported from the range
// start on or changed since, and what was ever relevant; a normal report only what changed.
bool CorvaneWithinReport(bool full, CorvaneFacts const& message, std::uint32_t rangeStart);
// Whether the message's state belongs in the report; `full` is the message file's full-report
// mark. The caller determines the type first when it is unknown on an action-type site.
bool ReportThisCorvane(bool full, CorvaneFacts const& message, std::uint32_t rangeStart,
                       bool activationsCompatible);
// Whether a stored notation of a missing or changed message file belongs in the report.
bool ReportThisProblematicCorvane(CorvaneFacts const& notation, bool activationsCompatible);
