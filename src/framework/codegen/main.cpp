// Build-time generator of the embedded tables:
//   app_codegen assets <dist dir> <out.cpp> <out.bin>
//   app_codegen config <app.json> <capabilities dir> <permissions dir> <config dir> <out.cpp>
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "framework/acl.hpp"
#include "framework/assets.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string cxx_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string sha256_source(std::string_view data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), data.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string attrs = low.substr(pos + 7, tag_end - pos - 7);
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool has_src = attrs.find("src=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string compress(const std::string& data, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

int gen_assets(const fs::path& dist, const fs::path& out_cpp, const fs::path& out_bin) {
  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "app_codegen: " << (dist / "index.html").string()
              << " is missing; build the web UI first (cd web && npm ci && npm run build)\n";
    return 1;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  struct Item {
    std::string key, stored, mime;
    std::vector<std::string> inline_hashes;
    std::string file_hash;
  };
  std::vector<std::future<Item>> jobs;
  for (const auto& f : files) {
    jobs.push_back(std::async(std::launch::async, [f, &dist] {
      Item it;
      it.key = "/" + fs::relative(f, dist).generic_string();
      const std::string data = read_file(f);
      it.mime = framework::mime_type(it.key, data);
      const bool text = it.mime.rfind("text/", 0) == 0 ||
                        it.mime.find("json") != std::string::npos ||
                        it.mime.find("svg") != std::string::npos;
      it.stored = compress(data, text);
      if (it.key.size() > 3 && it.key.substr(it.key.size() - 3) == ".js")
        it.file_hash = sha256_source(data);
      if (it.key.size() > 5 && it.key.substr(it.key.size() - 5) == ".html") {
        for (const auto& s : inline_scripts(data)) it.inline_hashes.push_back(sha256_source(s));
      }
      return it;
    }));
  }
  std::vector<Item> items;
  for (auto& j : jobs) items.push_back(j.get());

  std::vector<std::string> keys;
  for (const auto& it : items) keys.push_back(it.key);
  const framework::PerfectHash ph = framework::build_perfect_hash(keys);

  std::string blob;
  std::vector<std::size_t> offsets;
  for (const auto& it : items) {
    offsets.push_back(blob.size());
    blob += it.stored;
  }
  write_file(out_bin, blob);

  std::vector<std::size_t> by_slot(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_slot[ph.slot_of[i]] = i;

  std::ostringstream o;
  o << "// Generated from the web UI's build output; do not edit.\n"
    << "#include \"framework/embedded.hpp\"\n\n"
    << "__asm__(\".section .rodata\\n.balign 16\\n.type vq_asset_blob, @object\\n"
    << "vq_asset_blob:\\n.incbin \\\"" << fs::absolute(out_bin).string() << "\\\"\\n"
    << ".byte 0\\n.previous\\n\");\n"
    << "extern \"C\" const unsigned char vq_asset_blob[];\n\n"
    << "namespace {\n\nconst framework::AssetEntry kSlots[] = {\n";
  for (std::size_t s = 0; s < by_slot.size(); ++s) {
    const Item& it = items[by_slot[s]];
    o << "    {" << cxx_string(it.key) << ", vq_asset_blob + " << offsets[by_slot[s]] << ", "
      << it.stored.size() << ", " << cxx_string(it.mime) << "},\n";
  }
  if (items.empty()) o << "    {\"\", nullptr, 0, \"\"},\n";
  o << "};\n\nconst std::uint32_t kSeeds[] = {";
  for (auto seed : ph.seeds) o << seed << "u, ";
  if (ph.seeds.empty()) o << "0u";
  o << "};\n\n}  // namespace\n\nnamespace embedded {\n\n"
    << "const framework::AssetTable& assets() {\n"
    << "  static const framework::AssetTable table(std::span(kSlots, " << items.size()
    << "), std::span(kSeeds, " << ph.seeds.size() << "));\n  return table;\n}\n\n"
    << "const std::vector<std::string>& script_hashes() {\n"
    << "  static const std::vector<std::string> hashes = {\n";
  for (const auto& it : items) {
    if (!it.file_hash.empty()) o << "      " << cxx_string(it.file_hash) << ",\n";
  }
  o << "  };\n  return hashes;\n}\n\n"
    << "const std::map<std::string, std::vector<std::string>>& page_hashes() {\n"
    << "  static const std::map<std::string, std::vector<std::string>> hashes = {\n";
  for (const auto& it : items) {
    if (it.key.size() <= 5 || it.key.substr(it.key.size() - 5) != ".html") continue;
    o << "      {" << cxx_string(it.key) << ", {";
    for (const auto& h : it.inline_hashes) o << cxx_string(h) << ", ";
    o << "}},\n";
  }
  o << "  };\n  return hashes;\n}\n\n}  // namespace embedded\n";
  write_file(out_cpp, o.str());
  return 0;
}

std::string entry_code(const framework::AllowEntry& e) {
  std::ostringstream o;
  auto list = [&](const std::vector<std::string>& v) {
    o << "{";
    for (const auto& s : v) o << cxx_string(s) << ", ";
    o << "}";
  };
  o << "framework::AllowEntry{";
  list(e.windows);
  o << ", ";
  list(e.webviews);
  o << ", " << (e.local ? "true" : "false") << ", ";
  list(e.remote);
  o << ", ";
  if (e.scope) {
    o << "std::optional<int>(" << *e.scope << ")";
  } else {
    o << "std::nullopt";
  }
  o << "}";
  return o.str();
}

void table_code(std::ostringstream& o, const char* var, const framework::CommandTable& t) {
  for (const auto& [name, entries] : t) {
    o << "  " << var << "[" << cxx_string(name) << "] = {";
    for (const auto& e : entries) o << entry_code(e) << ", ";
    o << "};\n";
  }
}

int gen_config(const fs::path& app_json, const fs::path& caps, const fs::path& perms,
               const fs::path& config_dir, const fs::path& out_cpp) {
  const nlohmann::ordered_json app = nlohmann::ordered_json::parse(read_file(app_json));
  std::map<std::string, json> manifests;
  for (const auto& e : fs::directory_iterator(perms)) {
    if (e.path().extension() != ".json") continue;
    json m = json::parse(read_file(e.path()));
    manifests[m.at("name").get<std::string>()] = m;
  }
  std::vector<fs::path> cap_files;
  for (const auto& e : fs::directory_iterator(caps)) {
    if (e.path().extension() == ".json") cap_files.push_back(e.path());
  }
  std::sort(cap_files.begin(), cap_files.end());
  if (cap_files.size() != 1) {
    std::cerr << "app_codegen: expected exactly one capability file in " << caps << "\n";
    return 1;
  }
  auto authority = framework::resolve_capability(manifests, json::parse(read_file(cap_files[0])));
  if (!authority) {
    std::cerr << "app_codegen: " << authority.error() << "\n";
    return 1;
  }

  GError* err = nullptr;
  const fs::path icon_path = config_dir / app.at("windowIcon").get<std::string>();
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(icon_path.c_str(), &err);
  if (!icon) {
    std::cerr << "app_codegen: " << icon_path << ": " << err->message << "\n";
    return 1;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
  const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  std::string pixels;
  for (int y = 0; y < h; ++y) pixels.append(reinterpret_cast<const char*>(px + y * stride), w * 4);
  g_object_unref(rgba);
  g_object_unref(icon);

  std::string policy;
  for (const auto& [name, sources] : app.at("security").at("csp").items()) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (const auto& s : sources) policy += " " + s.get<std::string>();
  }

  const json& pkg = app.at("package");
  std::string authors;
  for (const auto& a : pkg.at("authors"))
    authors += (authors.empty() ? "" : ":") + a.get<std::string>();

  std::ostringstream o;
  o << "// Generated from config/; do not edit.\n#include \"framework/embedded.hpp\"\n\n"
    << "namespace {\n\nconst unsigned char kIcon[] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    o << (i % 24 == 0 ? "\n    " : "") << static_cast<int>(static_cast<unsigned char>(pixels[i]))
      << ",";
  }
  o << "\n};\n\nframework::CommandAuthority authority() {\n"
    << "  framework::CommandTable allowed;\n  framework::CommandTable denied;\n"
    << "  std::map<int, framework::ScopeValues> scopes;\n";
  table_code(o, "allowed", authority->allowed());
  table_code(o, "denied", authority->denied());
  for (const auto& [n, s] : authority->scopes()) {
    o << "  scopes[" << n << "] = framework::ScopeValues{framework::json::parse("
      << cxx_string(json(s.allow).dump()) << ").get<std::vector<framework::json>>(), "
      << "framework::json::parse(" << cxx_string(json(s.deny).dump())
      << ").get<std::vector<framework::json>>()};\n";
  }
  o << "  return framework::CommandAuthority(std::move(allowed), std::move(denied), "
       "std::move(scopes));\n}\n\n}  // namespace\n\nnamespace embedded {\n\n"
    << "void apply_config(framework::AppContext& ctx) {\n"
    << "  ctx.product_name = " << cxx_string(app.at("productName").get<std::string>()) << ";\n"
    << "  ctx.identifier = " << cxx_string(app.at("identifier").get<std::string>()) << ";\n"
    << "  ctx.package = framework::PackageInfo{ctx.product_name, framework::parse_semver("
    << cxx_string(app.at("version").get<std::string>()) << "), " << cxx_string(authors) << ", "
    << cxx_string(pkg.at("description").get<std::string>()) << ", "
    << cxx_string(pkg.at("name").get<std::string>()) << "};\n";
  for (const auto& win : app.at("windows")) {
    o << "  {\n    framework::WindowConfig w;\n"
      << "    w.label = " << cxx_string(win.value("label", "main")) << ";\n"
      << "    w.url = " << cxx_string(win.value("url", "index.html")) << ";\n"
      << "    w.title = " << cxx_string(win.value("title", "")) << ";\n"
      << "    w.width = " << win.value("width", 800) << ";\n"
      << "    w.height = " << win.value("height", 600) << ";\n";
    for (const char* k : {"minWidth", "minHeight", "maxWidth", "maxHeight"}) {
      if (!win.contains(k)) continue;
      const std::string field = std::string(k) == "minWidth"    ? "min_width"
                                : std::string(k) == "minHeight" ? "min_height"
                                : std::string(k) == "maxWidth"  ? "max_width"
                                                                : "max_height";
      o << "    w." << field << " = " << win.at(k).get<int>() << ";\n";
    }
    o << "    ctx.windows.push_back(std::move(w));\n  }\n";
  }
  o << "  ctx.csp = framework::parse_policy(" << cxx_string(policy) << ");\n"
    << "  ctx.icons = {";
  for (const auto& i : app.at("icons")) o << cxx_string(i.get<std::string>()) << ", ";
  o << "};\n  ctx.plugins = framework::json::parse(" << cxx_string(app.at("plugins").dump())
    << ");\n"
    << "  ctx.default_window_icon = framework::WindowIcon{" << w << ", " << h
    << ", std::vector<unsigned char>(kIcon, kIcon + sizeof kIcon)};\n"
    << "  ctx.authority = authority();\n}\n\n}  // namespace embedded\n";
  write_file(out_cpp, o.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "assets" && argc == 5) return gen_assets(argv[2], argv[3], argv[4]);
    if (mode == "config" && argc == 7)
      return gen_config(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::cerr << "usage: app_codegen assets <dist> <out.cpp> <out.bin> | config <app.json> "
                 "<capabilities> <permissions> <config dir> <out.cpp>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "app_codegen: " << e.what() << "\n";
    return 1;
  }
}
