#include "ClientUI/Stores/ActionScriptStore.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientUI/Stores/StoreErrors.h"

namespace {

ActionScript Script(std::uint64_t id, std::string const& body) {
  ActionScript script;
  script.id = id;
  script.type = UIText(UTF8Ref("application/x-zln-action"));
  script.body = UIText(UTF8Ref(body));
  return script;
}

TEST(ActionScriptStoreTest, TheFirstScriptOfAnIDStaysUntilRemoved) {
  ActionScriptStore store;
  int changed = 0;
  store.Changed.connect([&] { ++changed; });
  store.UpdateActionScripts({Script(5, "A")});
  EXPECT_EQ(changed, 1);
  store.UpdateActionScripts({Script(5, "B")});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(AsStringView(store.Scripts().at(5).body.Ref()), "A");
  store.UpdateActionScripts({});
  EXPECT_EQ(changed, 1);

  store.RemoveActionScript(5);
  EXPECT_EQ(changed, 2);
  EXPECT_FALSE(store.HasActionScript(5));
  EXPECT_THROW(store.RemoveActionScript(5), NoSuchOfferID);
  EXPECT_EQ(changed, 2);

  store.UpdateActionScripts({Script(5, "B")});
  EXPECT_EQ(AsStringView(store.Scripts().at(5).body.Ref()), "B");
}

TEST(ActionScriptStoreTest, SeveralNewScriptsInOneListSignalOnce) {
  ActionScriptStore store;
  store.UpdateActionScripts({Script(1, "one")});
  int changed = 0;
  store.Changed.connect([&] { ++changed; });
  store.UpdateActionScripts({Script(1, "again"), Script(2, "two"), Script(3, "three")});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(store.Scripts().size(), 3u);
  EXPECT_EQ(AsStringView(store.Scripts().at(1).body.Ref()), "one");
}

}  // namespace
