/*
 * Checks the content security policy sent with a page, at two levels. The first test builds the
 * application context from the embedded assets, serves the index page and parses the header back
 * into directives. The second calls `page_policy` directly with a small base policy, where the
 * page text is both input and output because nonces are written into it.
 */
#include "framework/csp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "framework/embedded.hpp"

using namespace framework;
using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(Csp, IndexPolicyHoldsEveryScriptHashAndTheInlineOne) {
  const AppContext ctx =
      build_app_context(embedded::assets(), embedded::script_hashes(), embedded::page_hashes());
  const Response r = serve(ctx, "/index.html");
  ASSERT_TRUE(r.csp);
  const Policy sent = parse_policy(*r.csp);

  const auto& page = ctx.page_hashes.at("/index.html");
  // The expected list below uses `page[0]`, so the page must have exactly one inline script hash
  // of its own.
  ASSERT_EQ(page.size(), 1u);
  std::vector<std::string> script_src = {"'self'", "'unsafe-eval'", page[0]};
  script_src.insert(script_src.end(), ctx.script_hashes.begin(), ctx.script_hashes.end());
  EXPECT_THAT(*sent.find("script-src"), ElementsAreArray(script_src));
  EXPECT_FALSE(ctx.script_hashes.empty());
  for (const auto& h : script_src) {
    if (h.rfind("'sha256-", 0) == 0) {
      // A SHA-256 digest is 32 bytes, or 44 base64 characters; with the 8 of `'sha256-` and the
      // closing quote that makes 53.
      EXPECT_EQ(h.size(), 53u) << h;
    }
  }
  EXPECT_EQ(r.csp->find("'nonce-"), std::string::npos);
  EXPECT_THAT(*sent.find("style-src"), ElementsAre("'self'", "'unsafe-inline'"));
  EXPECT_THAT(*sent.find("default-src"),
              ElementsAre("'self'", "app:", "asset:", "ipc:", "http://ipc.localhost"));
  EXPECT_THAT(*sent.find("img-src"), ElementsAre("'self'", "asset:", "data:"));
  EXPECT_THAT(*sent.find("connect-src"),
              ElementsAre("'self'", "ipc:", "http://ipc.localhost", "http://127.0.0.1:*", "blob:"));
  EXPECT_THAT(*sent.find("frame-src"),
              ElementsAre("'self'", "http://127.0.0.1:*", "http:", "https:"));
  EXPECT_THAT(*sent.find("form-action"), ElementsAre("'self'"));
  // Seven directives are compared above, so an additional one would be noticed here.
  EXPECT_EQ(sent.directives.size(), 7u);
}

TEST(Csp, NoncePlaceholdersBecomeFreshNonces) {
  const Policy base = parse_policy("default-src 'none'; style-src 'unsafe-inline'");
  std::string page = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                     "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                     "\"></style>";
  const Policy out = parse_policy(page_policy(base, {"'sha256-a'"}, {}, page));
  EXPECT_EQ(page.find("{{"), std::string::npos);
  const auto& script = *out.find("script-src");
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(script[0], "'self'");
  EXPECT_EQ(script[1].rfind("'nonce-", 0), 0u);
  // Cuts the 7 characters of `'nonce-` and the closing quote, leaving the bare nonce, which must
  // be the one written into the page.
  EXPECT_NE(page.find(script[1].substr(7, script[1].size() - 8)), std::string::npos);
  EXPECT_EQ(script[2], "'sha256-a'");
  const auto& style = *out.find("style-src");
  ASSERT_EQ(style.size(), 3u);
  EXPECT_EQ(style[1], "'self'");

  // With no placeholders and no hashes the base policy comes back unchanged, without a
  // `script-src`.
  std::string plain = "<p>no scripts</p>";
  EXPECT_EQ(page_policy(base, {}, {}, plain), "default-src 'none'; style-src 'unsafe-inline'");
}
