#pragma once
// LinuxYOQ: the query tool's mode driver. It holds what the command line chose and runs one of
// the modes on the evaluation context that start-up installed.

#include <functional>
#include <vector>

#include "Core/StringFamily/UString.h"

#include "QueryTool/Coprocess/YOQCoprocessServer.h"

class InspectorContext;
class InspectorExpressionVisitor;

class LinuxYOQ {
 public:
  // The list belongs to the caller and must outlive the driver.
  LinuxYOQ(std::vector<CopiedUString<UTF8>> const& inputFiles, bool showTypes, bool timing,
           UStringRef<UTF8> const& outputFile)
      : m_inputFiles(inputFiles), m_showTypes(showTypes), m_timing(timing), m_outputFile(outputFile) {}

  // Applied to each question's bound expression just before its values are taken (a time limit
  // starts its clock there); none by default. Not owned.
  void SetQuestionVisitor(InspectorExpressionVisitor* visitor) { m_visitor = visitor; }
  // Run before each typed question, and once before the first question file, so that what the
  // machine is doing (the programs running, say) is seen as of the question; nothing by default.
  void SetLoopStart(std::function<void()> loopStart) { m_loopStart = std::move(loopStart); }

  // Interactive mode: one question per line after the prompt "Q: ", until the input ends. The
  // result is false when the inspector usage dump or some answer could not be written.
  bool Evaluate(InspectorContext* context);
  // File mode: the questions of every input file, in order. A file that cannot be read gets
  // one line on standard error and the next file follows; the result tells whether every file
  // was read and the answers and the inspector usage dump, if any, written.
  bool Evaluate(int argc, char const* const* argv, InspectorContext* context);
  // Coprocess mode: answers the agent's questions over the moved pipes until the agent lets
  // go; the input files are not read.
  void EvaluateAsCoprocess(YOQEvalContext& context, CoprocessPipes pipes);

 private:
  std::vector<CopiedUString<UTF8>> const& m_inputFiles;
  bool m_showTypes;
  bool m_timing;
  CopiedUString<UTF8> m_outputFile;
  InspectorExpressionVisitor* m_visitor = nullptr;
  std::function<void()> m_loopStart;
};
