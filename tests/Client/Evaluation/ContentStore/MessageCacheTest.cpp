#include "Client/Evaluation/ContentStore/MessageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/CachedMessage.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace message_cache_test {

namespace {

class Headers : public zln_test::ContentStoreFolder {
 protected:
  // Messages back to back in one file; the locations cover each message.
  MessageFile* FileOf(std::vector<std::string> const& messages) {
    std::string bytes;
    std::vector<std::uint32_t> starts;
    for (std::string const& message : messages) {
      starts.push_back(static_cast<std::uint32_t>(bytes.size()));
      bytes += message;
    }
    MessageFile* const file = NewFile("m", bytes);
    for (std::size_t i = 0; i < messages.size(); ++i)
      NewLocation(file, starts[i], starts[i] + static_cast<std::uint32_t>(messages[i].size()));
    return file;
  }
};

TEST_F(Headers, ReadsTheSubjectAndWhereTheBodyBegins) {
  std::string const first = "X-Other: 1\r\nSubject: Patch the thing\r\n\r\nbody\r\n";
  std::string const second = "x-id: 5\nX-More: y\n\nno subject here\n";
  FileOf({first, second});
  MessageCache cache(10);
  CachedMessage* const a = cache.AddReference(*m_locations[0]);
  EXPECT_EQ(a->Get().Subject(), "Patch the thing");
  EXPECT_TRUE(a->Get().HasSubject());
  EXPECT_EQ(a->Get().HeaderStart(), 0u);
  EXPECT_EQ(a->Get().HeaderLength(), first.find("body"));
  EXPECT_FALSE(a->Get().Reading());
  CachedMessage* const b = cache.AddReference(*m_locations[1]);
  EXPECT_EQ(b->Get().Subject(), "");
  EXPECT_FALSE(b->Get().HasSubject());
  EXPECT_EQ(b->Get().HeaderStart(), first.size());
  EXPECT_EQ(b->Get().HeaderLength(), second.find("no subject"));
  EXPECT_EQ(m_locations[1]->Message(), b);
  cache.DeleteCacheReference(a);
  cache.DeleteCacheReference(b);
  // Reading the summaries leaves the file idle, not in use.
  EXPECT_TRUE(m_locations[0]->File()->CanClose());
}

TEST_F(Headers, ALongSubjectIsCutTo256Bytes) {
  std::string const subject(300, 's');
  FileOf({"Subject: " + subject + "\r\n\r\nbody"});
  MessageReference const reference(*m_locations[0]);
  EXPECT_EQ(reference->Get().Subject(), subject.substr(0, 256));
}

TEST_F(Headers, AMessageThatCannotBeReadIsAMessageFileError) {
  MessageFile* const file = FileOf({"Subject: x\r\n\r\nbody"});
  // The range reaches past the end of the file.
  m_locations[0]->SetRangeEnd(5000);
  MessageCache cache(10);
  try {
    cache.AddReference(*m_locations[0]);
    FAIL() << "no error";
  } catch (MessageFileError const& error) {
    EXPECT_EQ(error.File(), file);
  }
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(m_locations[0]->Message(), nullptr);
  ASSERT_EQ(m_log.entries.size(), 1u);
  EXPECT_EQ(m_log.entries[0].rfind("MFE: Turning ", 0), 0u);
  EXPECT_NE(m_log.entries[0].find(" into MessageFileError in Message constructor"), std::string::npos);
  EXPECT_TRUE(file->CanClose());
}

TEST_F(Headers, WhenEverySummaryIsInUseTheCacheGrowsAndShrinksBack) {
  FileOf({"Subject: a\n\n", "Subject: b\n\n", "Subject: c\n\n", "Subject: d\n\n"});
  MessageCache cache(2);
  std::vector<CachedMessage*> held;
  for (auto& location : m_locations) held.push_back(cache.AddReference(*location));
  EXPECT_EQ(cache.Count(), 4u);
  EXPECT_EQ(held[3]->Get().Subject(), "d");
  ASSERT_EQ(m_log.entries.size(), 1u);
  EXPECT_NE(m_log.entries[0].find("all 2 message summaries are in use"), std::string::npos);
  cache.DeleteCacheReference(held[0]);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(m_locations[0]->Message(), nullptr);
  cache.DeleteCacheReference(held[1]);
  cache.DeleteCacheReference(held[2]);
  cache.DeleteCacheReference(held[3]);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(m_log.entries.size(), 1u);
  // A hit is served from the cache; a miss makes room by the least recently released.
  CachedMessage* const hit = cache.AddReference(*m_locations[3]);
  EXPECT_EQ(hit, held[3]);
  CachedMessage* const miss = cache.AddReference(*m_locations[0]);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(m_locations[2]->Message(), nullptr);
  cache.DeleteCacheReference(hit);
  cache.DeleteCacheReference(miss);
  cache.ReleaseAll(*m_locations[0]->File());
  EXPECT_EQ(cache.Count(), 0u);
}

TEST_F(Headers, ADestroyedOrMovedLocationTakesItsSummaryAlong) {
  FileOf({"Subject: a\n\n", "Subject: b\n\n"});
  MessageCache cache(5);
  cache.DeleteCacheReference(cache.AddReference(*m_locations[0]));
  CachedMessage* const moved = cache.AddReference(*m_locations[1]);
  cache.DeleteCacheReference(moved);
  MessageLocation& target = NewLocation(nullptr);
  m_locations[1]->Transfer(target);
  EXPECT_EQ(moved->Creator(), &target);
  EXPECT_EQ(target.Message(), moved);
  m_locations.erase(m_locations.begin(), m_locations.begin() + 2);
  EXPECT_EQ(cache.Count(), 1u);
  m_locations.clear();
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace

}  // namespace message_cache_test
