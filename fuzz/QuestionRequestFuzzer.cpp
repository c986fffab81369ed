// The question record the agent sends its query coprocess: any bytes either decode or are
// refused as malformed, and a decoded record written again reads back the same, as the bytes it
// was read from up to where the record ended.

#include <string>

#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const bytes(data, data + size);
  FastQuestionEvaluationData record;
  try {
    record = FastQuestionEvaluationData::Decode(bytes);
  } catch (QuestionRequestMalformed const&) {
    return 0;
  }
  std::string const written = record.Encode();
  fuzz::Check(written.size() <= size, "a record was read from fewer bytes than it takes");
  fuzz::Check(std::string(reinterpret_cast<char const*>(data), written.size()) == written,
              "a record does not write back as the bytes it was read from");
  FastQuestionEvaluationData const again = FastQuestionEvaluationData::Decode(ConstData(std::string_view(written)));
  fuzz::Check(again.question == record.question && again.inspectorBlacklist == record.inspectorBlacklist &&
                  again.workTime == record.workTime && again.sleepTime == record.sleepTime &&
                  again.interruptInterval == record.interruptInterval && again.maxQueryTime == record.maxQueryTime,
              "a record changes when written and read again");
  return 0;
}
