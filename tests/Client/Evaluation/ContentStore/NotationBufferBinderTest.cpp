#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "Client/Evaluation/ContentStore/NotationBufferBinder.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_buffer_binder_test {

class NotationBufferBinder : public zln_test::NotationFileFolder {
 protected:
  // Binds the column value (a blob of the given size, its bytes counting up from 1, or NULL for
  // npos) and reads it with the binder of Record into a record full of other bytes.
  template <typename Record>
  Record Read(std::size_t size) {
    SQLite::AutoStmt const query = SQLite::prepare(m_statements->Database(), "select ?");
    SQLite::Stepper stepper(query);
    std::string blob(size == std::string::npos ? 0 : size, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i + 1);
    if (size == std::string::npos)
      SQLite::bind_null(query, 1);
    else
      SQLite::bind_blob(query, 1, ConstData(blob.data(), blob.size()), SQLite::TransientDestructor());
    EXPECT_EQ(stepper.step(), SQLite::kRow);
    Record record;
    record.fill(0x55);
    SQLite::Binder<Record>::Column(query, 0, record);
    return record;
  }
  template <typename Record>
  static bool AllZero(Record const& record) {
    return std::all_of(record.begin(), record.end(), [](unsigned char b) { return b == 0; });
  }
  template <typename Record>
  static bool CountsUp(Record const& record) {
    for (std::size_t i = 0; i < record.size(); ++i)
      if (record[i] != static_cast<unsigned char>(i + 1)) return false;
    return true;
  }
};

TEST_F(NotationBufferBinder, TheCurrentRecordIsFilledOnlyFromABlobOfItsOwnSize) {
  EXPECT_TRUE(CountsUp(Read<NotationBuffer>(100)));
  for (std::size_t size : {std::string::npos, std::size_t{0}, std::size_t{92}, std::size_t{99}, std::size_t{101}})
    EXPECT_TRUE(AllZero(Read<NotationBuffer>(size))) << "a column of " << size << " bytes";
}

TEST_F(NotationBufferBinder, TheOlderRecordIsFilledOnlyFromABlobOfItsOwnSize) {
  static_assert(sizeof(NotationBuffer5) == 92);
  EXPECT_TRUE(CountsUp(Read<NotationBuffer5>(92)));
  for (std::size_t size : {std::string::npos, std::size_t{0}, std::size_t{91}, std::size_t{93}, std::size_t{100}})
    EXPECT_TRUE(AllZero(Read<NotationBuffer5>(size))) << "a column of " << size << " bytes";
}

}  // namespace notation_buffer_binder_test
