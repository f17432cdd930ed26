/*
 * Checks and stores the update settings when the plugin is initialised: a bad endpoint or key
 * makes init return an error, and the key is kept only once the checks have passed.
 */
#include "framework/plugins.hpp"

#include <glib.h>

namespace framework {

namespace {

class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  Expected<std::monostate, std::string> init(App&, const json& settings) override {
    if (!settings.is_object()) return unexpected(std::string("missing settings"));
    endpoints_ = settings.value("endpoints", std::vector<std::string>{});
    // rfind with position 0 is a prefix test; an empty list passes.
    for (const auto& e : endpoints_) {
      if (e.rfind("https://", 0) != 0) return unexpected("endpoint is not https: " + e);
    }
    const std::string pubkey = settings.value("pubkey", std::string{});
    gsize len = 0;
    guchar* raw = g_base64_decode(pubkey.c_str(), &len);
    // The length is passed because decoded bytes may contain NUL, and the copy is made before raw
    // is freed.
    const std::string text(reinterpret_cast<const char*>(raw), len);
    g_free(raw);
    if (text.rfind("untrusted comment:", 0) != 0) {
      return unexpected(std::string("pubkey is not a minisign public-key file"));
    }
    pubkey_ = text;
    return std::monostate{};
  }

 private:
  std::vector<std::string> endpoints_;
  std::string pubkey_;
};

}  // namespace

std::shared_ptr<Plugin> updater_plugin() { return std::make_shared<UpdaterPlugin>(); }

}  // namespace framework
