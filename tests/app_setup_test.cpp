/*
 * Tests application setup: what it registers, how it fails on a bad resource directory, and what
 * the menu item does. The fixture supplies a runtime and an empty application, and swaps the
 * browser opener for one that records addresses in globals. Tests steer setup through an
 * environment variable and judge it by the registered state, the menu, the captured log and the
 * recorded addresses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "commands/exposure.hpp"
#include "commands/stream_registry.hpp"
#include "framework/menu.hpp"
#include "links/deep_link_state.hpp"
#include "sidecar/sidecar.hpp"
#include "support/async.hpp"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// These are globals because `record_open` is a free function with no object to keep them in. The
// fixture resets both before each test.
std::vector<std::string> g_opened;
bool g_open_fails = false;

Expected<std::monostate, std::string> record_open(std::string_view url) {
  // Recorded before the failure check, so a failed attempt is listed too.
  g_opened.emplace_back(url);
  if (g_open_fails) return unexpected(std::string("No such file or directory (os error 2)"));
  return std::monostate{};
}

class SetupTest : public testing::Test {
 protected:
  // `entered_` is made from the executor of `rt_`, so `rt_` has to stay declared before it.
  SetupTest() : rt_(2), entered_(rt_.executor()) {
    set_browser_opener(record_open);
    g_opened.clear();
    g_open_fails = false;
  }
  ~SetupTest() override {
    // The opener and the environment variable belong to the whole process and would otherwise leak
    // into later tests.
    set_browser_opener(nullptr);
    unsetenv("VELQUOR_RESOURCE_DIR");
  }

  runtime::Runtime rt_;
  RuntimeContext entered_;
  // Declared last, so the supervisor it holds goes before the runtime it runs on.
  std::shared_ptr<framework::App> app_ = std::make_shared<framework::App>(framework::AppContext{});
};

}  // namespace

TEST_F(SetupTest, UnresolvableResourceDirEndsSetupBeforeTheSidecar) {
  setenv("VELQUOR_RESOURCE_DIR", "/nonexistent/velquor-resources", 1);
  auto r = setup_app(*app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "resource directory /nonexistent/velquor-resources does not exist");
  // The directory is checked before anything is registered, so a failed setup leaves no client,
  // supervisor or menu behind.
  EXPECT_FALSE(app_->state<ipc::IpcClient>());
  EXPECT_FALSE(app_->state<sidecar::Supervisor>());
  EXPECT_FALSE(app_->menu());
}

TEST_F(SetupTest, RegistersStateAndTheTermsItem) {
  // An empty resource tree: the supervisor starts and keeps failing to spawn, which setup never
  // waits for.
  const auto dir = std::filesystem::temp_directory_path() / ("vq-res-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("VELQUOR_RESOURCE_DIR", dir.c_str(), 1);
  // Has to exist before `setup_app` runs, or the resource directory line would be missed.
  LogCapture logs;
  ASSERT_TRUE(setup_app(*app_));
  EXPECT_TRUE(app_->state<ipc::IpcClient>());
  EXPECT_TRUE(app_->state<ipc::ProxyInfo>());
  EXPECT_TRUE(app_->state<sidecar::Supervisor>());
  EXPECT_TRUE(app_->state<ExposureRegistry>());
  EXPECT_TRUE(app_->state<StreamRegistry>());
  EXPECT_THAT(logs.lines(),
              testing::Contains("info app_lib: sidecar resource_dir = " + dir.string()));

  auto menu = app_->menu();
  ASSERT_TRUE(menu);
  auto help = menu->get(framework::kHelpSubmenuId);
  ASSERT_TRUE(help);
  ASSERT_EQ(help->items.size(), 1u);
  EXPECT_EQ(help->items[0]->id, "terms-and-conditions");
  EXPECT_EQ(framework::gtk_mnemonic_label(help->items[0]->text), "Terms & Conditions");
  EXPECT_TRUE(help->items[0]->enabled);
  EXPECT_TRUE(help->items[0]->accelerator.empty());

  // Goes through the application, which shows that setup connected the handler; the next test
  // calls the handler directly.
  app_->menu_activated("terms-and-conditions");
  EXPECT_THAT(g_opened, ElementsAre("https://www.velquor.example/terms"));
  app_->state<sidecar::Supervisor>()->shutdown->fire();
  std::filesystem::remove_all(dir);
}

TEST_F(SetupTest, MenuEventsOtherThanTheTermsItemAreIgnored) {
  LogCapture logs;
  // Near misses in case and trailing space show that the id is compared exactly.
  for (const char* id : {"Terms-and-conditions", "terms-and-conditions ", "", "__quit__"}) {
    handle_menu_event(*app_, framework::MenuEvent{id});
  }
  EXPECT_THAT(g_opened, IsEmpty());
  EXPECT_THAT(logs.lines(), IsEmpty());
  g_open_fails = true;
  handle_menu_event(*app_, framework::MenuEvent{"terms-and-conditions"});
  EXPECT_THAT(
      logs.lines(),
      ElementsAre("warn app_lib: failed to open terms URL (https://www.velquor.example/terms): "
                  "No such file or directory (os error 2)"));
}

TEST(MenuLabels, AmpersandsAndUnderscores) {
  // A doubled ampersand is a literal one, and a single ampersand marks the mnemonic, which GTK
  // writes as an underscore. A literal underscore therefore has to be doubled, and an ampersand
  // with no letter after it is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Terms && Conditions", "Terms & Conditions"},
      {"&Help", "_Help"},
      {"snake_case", "snake__case"},
      {"trailing&", "trailing"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(framework::gtk_mnemonic_label(in), out) << in;
}
