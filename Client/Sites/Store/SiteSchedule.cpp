#include "Client/Sites/Store/SiteSchedule.h"

#include <array>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"

namespace {

constexpr std::uint32_t kRepeatCount = 11;
constexpr std::uint32_t kDay = 86'400;
constexpr std::uint32_t kDayIndex = 5;

std::uint32_t ReadScheduleU32(DataReader& reader) {
  std::array<unsigned char, 4> bytes{};
  reader >> Data(bytes.data(), bytes.size());
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void WriteU32(DataWriter& writer, std::uint32_t value) {
  std::array<unsigned char, 4> const bytes = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                              static_cast<unsigned char>(value >> 16),
                                              static_cast<unsigned char>(value >> 24)};
  writer << ConstData(bytes.data(), bytes.size());
}

}  // namespace

SiteSchedule::Repeat const SiteSchedule::repeatTable[] = {
    {"Fifteen Minutes", 900}, {"Half Hour", 1'800},   {"Hour", 3'600},       {"Eight Hours", 28'800},
    {"Half Day", 43'200},     {"Day", kDay},          {"Two Days", 172'800}, {"Week", 604'800},
    {"Two Weeks", 1'209'600}, {"Month", 2'419'200},   {"Two Months", 4'838'400},
};

void SiteSchedule::Read(DataReader& reader) {
  option = static_cast<std::int32_t>(ReadScheduleU32(reader));
  userRepeat = ReadScheduleU32(reader);
  publisherRepeat = ReadScheduleU32(reader);
}

void SiteSchedule::Write(DataWriter& writer) const {
  WriteU32(writer, static_cast<std::uint32_t>(option));
  WriteU32(writer, userRepeat);
  WriteU32(writer, publisherRepeat);
}

std::uint32_t SiteSchedule::GetRepeatSelectionCount() { return kRepeatCount; }

std::uint32_t SiteSchedule::GetRepeatSecondsFromIndex(std::uint32_t index) {
  return index < kRepeatCount ? repeatTable[index].seconds : kDay;
}

char const* SiteSchedule::GetRepeatDescriptionFromIndex(std::uint32_t index) {
  return repeatTable[index < kRepeatCount ? index : kDayIndex].description;
}

std::uint32_t SiteSchedule::GetRepeatIndexFromSeconds(std::uint32_t seconds) {
  for (std::uint32_t index = 0; index < kRepeatCount; ++index)
    if (repeatTable[index].seconds >= seconds) return index;
  return kRepeatCount - 1;
}

std::uint32_t SiteSchedule::GetRepeatSecondsFromDescription(std::string_view text) {
  for (std::uint32_t index = 0; index < kRepeatCount; ++index)
    if (text.substr(0, std::string_view(repeatTable[index].description).size()) == repeatTable[index].description)
      return repeatTable[index].seconds;
  return kDay;
}
