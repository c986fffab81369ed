#pragma once
// What a list reader asks of the inspectors' transcoding settings: whether names and URLs in the
// content-file character set must be converted to UTF-8, or are UTF-8 already.

class InspectorTranscodeContext {
 public:
  virtual ~InspectorTranscodeContext() = default;
  virtual bool RequiredForVkfAndUTF8() const = 0;
};
