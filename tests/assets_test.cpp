/*
 * Tests the path from a request to a served file: turning the path into a key, finding the key in
 * a perfect-hash table, falling back to other pages, unpacking the bytes and choosing the content
 * type. Most tests use small tables made by the fixture with the program's own hash builder. The
 * last one serves from the embedded table and checks which responses carry a content security
 * policy.
 */
#include "framework/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "framework/embedded.hpp"

using namespace framework;

namespace {

std::string brotli(const std::string& data) {
  // `size` goes in as the room available and comes back as the number of bytes written, which is
  // why the string is cut to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table built the way the generator builds one.
struct Fixture {
  // The entries in `slots` point at bytes owned by `stored`. A short string may hold its bytes
  // inside itself, so growing `stored` after the entries are made could leave those pointers
  // dangling; the constructor fills it completely first.
  std::vector<std::string> keys, stored;
  std::vector<AssetEntry> slots;
  std::vector<std::uint32_t> seeds;
  AssetTable table;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [k, v] : files) {
      keys.push_back(k);
      stored.push_back(v);
    }
    const PerfectHash ph = build_perfect_hash(keys);
    slots.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // `slot_of[i]` is the place the hash gives to key i, so entries sit in hash order and not in
      // file order.
      slots[ph.slot_of[i]] =
          AssetEntry{keys[i], reinterpret_cast<const unsigned char*>(stored[i].data()),
                     stored[i].size(), "text/plain"};
    }
    seeds = ph.seeds;
    table = AssetTable(slots, seeds);
  }
};

}  // namespace

TEST(AssetTable, PerfectHashFindsEveryKeyAndNothingElse) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i)
    files.emplace_back("/assets/chunk-" + std::to_string(i) + ".js", "x");
  Fixture f(files);
  for (const auto& k : f.keys) {
    const AssetEntry* e = f.table.find(k);
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(e->path, k);
  }
  // A perfect hash promises distinct slots only for the keys it was built from, so absent keys
  // must be told apart by their text. The cases include the number just past the last file and a
  // key cut short by one letter.
  for (const char* absent : {"/assets/chunk-300.js", "", "/", "/assets/chunk-1.j"}) {
    EXPECT_EQ(f.table.find(absent), nullptr) << absent;
  }
  // A table without slots has to answer null as well.
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

TEST(AssetTable, LookupKeysFromRequestPaths) {
  // Escapes are decoded, dot segments are resolved without climbing above the root, and repeated
  // slashes collapse. A lone byte ff is not UTF-8 and becomes U+FFFD, whose bytes are EF BF BD,
  // while a malformed escape stays as written. Only the empty path becomes the index page here;
  // "/" gets there later, through the fallback.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/"},
      {"/index.html", "/index.html"},
      {"/assets/a%20b.js", "/assets/a b.js"},
      {"/a/./b/../c.css", "/a/c.css"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"//double//slash", "/double/slash"},
      {"/%ff.js", "/\xEF\xBF\xBD.js"},
      {"/bad%zzescape", "/bad%zzescape"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

TEST(AssetTable, FallbackOrderAndUndecompressableFiles) {
  Fixture f({{"/index.html", brotli("root page")},
             {"/about.html", brotli("about page")},
             {"/docs/index.html", brotli("docs page")},
             {"/app.js", brotli("script")},
             {"/broken.js", "definitely not brotli"}});
  // "/about" is found by adding ".html" and "/docs" by adding "/index.html"; a path that matches
  // nothing gets the root page. "/broken.js" has an entry, but its bytes do not decompress, so it
  // is treated like a missing file.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/app.js", "/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/drafts/trash", "/index.html"},
      {"/broken.js", "/index.html"},
  };
  for (const auto& [path, found] : cases) {
    auto served = load_asset(f.table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, found) << path;
  }
  EXPECT_EQ(load_asset(f.table, "/app.js")->bytes, "script");
  // With no root page in the table, even the last fallback fails and the result is empty.
  Fixture empty({{"/only.js", brotli("x")}});
  EXPECT_FALSE(load_asset(empty.table, "/missing"));
}

TEST(AssetTable, ContentTypes) {
  // A known extension decides, even against the content: PNG bytes under "/logo.svg" stay SVG.
  // Content counts only where the name says nothing, as with "/icon". Strings holding zero bytes
  // are given a length, since a plain literal would end at the first one.
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"/assets/a.js", "export {}", "text/javascript; charset=utf-8"},
      {"/assets/a.css", "body{}", "text/css; charset=utf-8"},
      {"/x.json", "{}", "application/json"},
      {"/logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"/logo.svg", std::string("\x89PNG\r\n\x1a\n", 8), "image/svg+xml"},
      {"/favicon.ico", std::string("\0\0\1\0", 4), "image/x-icon"},
      {"/icon", std::string("\x89PNG\r\n\x1a\nrest", 12), "image/png"},
      {"/image.png", "not really a png", "image/png"},
      {"/font.ttf", std::string("\0\1\0\0", 4), "font/ttf"},
      {"/font.woff2", "wOF2....", "font/woff2"},
      {"/README", "plain words", "application/octet-stream"},
  };
  for (const auto& [path, content, type] : cases) {
    EXPECT_EQ(mime_type(path, content), type) << path;
  }
}

// What the program itself serves, from the table the build embedded.
TEST(AppAssets, PagesCarryThePolicyOtherFilesDoNot) {
  const AppContext ctx =
      build_app_context(embedded::assets(), embedded::script_hashes(), embedded::page_hashes());
  // Paths that name no file still answer 200 with the start page, policy included.
  for (const char* path : {"/", "", "/index", "/drafts", "/history/gen-1"}) {
    const Response r = serve(ctx, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8") << path;
    ASSERT_TRUE(r.csp) << path;
    EXPECT_NE(r.body.find("<div id=\"root\"></div>"), std::string::npos) << path;
  }
  // Without this flag, the loop would pass unnoticed on a table that holds no scripts.
  bool saw_script = false;
  for (const AssetEntry& e : ctx.assets.entries()) {
    // The length is tested first, because the subtraction would wrap around for a shorter path.
    if (e.path.size() < 3 || e.path.substr(e.path.size() - 3) != ".js") continue;
    const Response r = serve(ctx, e.path);
    EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8");
    EXPECT_FALSE(r.csp) << e.path;
    saw_script = true;
  }
  EXPECT_TRUE(saw_script);
  EXPECT_FALSE(serve(ctx, "/favicon.ico").csp);
  EXPECT_EQ(serve(ctx, "/favicon.ico").content_type, "image/x-icon");
}
