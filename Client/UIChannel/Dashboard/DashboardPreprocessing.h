#pragma once
// Relevance in the pages the UI shows. Dashboard, technician, extra-tab and offer pages may
// embed expressions as "<?relevance EXPRESSION?>" (the name in any case); before a page reaches
// the UI each such instruction is replaced by the expression's results as HTML, one after the
// other, and every other byte passes unchanged. An expression that fails shows its error text
// as "&lt;TEXT&gt;" in its place; the rest of the page is processed normally.
//
// Every entry point evaluates on the main thread (RequireMainThread) in the advice list's
// evaluation context (AdviceListReceiver::context), outside any site. Pages are read from
// folders other programs may reach: a page is opened without following a final link, must be a
// regular file, and is refused above kMaxPageBytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Client/UIChannel/Dashboard/Instructions/PageReferences.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

// A page larger than kMaxPageBytes.
class DashboardPageTooLarge : public DebuggableException {};

// The bound of one page read for preprocessing.
inline constexpr std::uint64_t kMaxPageBytes = 16u << 20;

// The evaluator of one instruction: collects the expression, and at its end writes the results
// (or the bracketed error) to the output.
class PageAvailableProcessingInstructionEvaluator : public DataReceiver {
 public:
  explicit PageAvailableProcessingInstructionEvaluator(DataReceiver& output) : m_output(output) {}

  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  // Throws StopRequest when a stop is pending, before the evaluation and before each result.
  void ReceiveEnd() override;

 private:
  DataReceiver& m_output;
  std::string m_expression;
};

// Bounds every evaluation in the advice list's context to the interval for the life of the
// scope (when that context has a timing port); the end removes the bound (it does not restore
// an earlier one). Failures are absorbed.
class TimingInspectorInterrupterPortSetTimer {
 public:
  explicit TimingInspectorInterrupterPortSetTimer(TimeInterval const& interval);
  TimingInspectorInterrupterPortSetTimer(TimingInspectorInterrupterPortSetTimer const&) = delete;
  TimingInspectorInterrupterPortSetTimer& operator=(TimingInspectorInterrupterPortSetTimer const&) = delete;
  ~TimingInspectorInterrupterPortSetTimer();
};

// "_ZLNClient_Resource_DashboardEvalSeconds" as an interval.
TimeInterval DashboardEvaluationLimit();

// The processed text of the page. Sets no time limit. Failures pass to the caller
// (DataOverflow, UnclosedProcessingInstruction, DashboardPageTooLarge, file errors, StopRequest).
std::string PreprocessRelevance(FileLocation const& source);
// Writes the processed page to the destination (which is removed first). A missing source
// leaves no destination and logs nothing; any failure logs "Relevance Preprocessing failed for
// the following Client Dashboard: {source}" and leaves no destination.
void PreprocessRelevance(FileLocation const& source, FileLocation const& destination);
// The processed text, under the dashboard time limit. Failures pass to the caller.
std::string PreprocessHTMLEscapedRelevance(std::string_view text);

// Answers a UI's page-load request: the page, preprocessed, goes to the IO manager for the
// channel as a UIPageAvailableData. An extra tab's pages lie in the UI cache's folder of the
// tab's name, which must be a plain name like a page's; every failure sends nothing.
void MakePageAvailable(std::string_view reference, std::string_view tab, std::uint32_t routing);
