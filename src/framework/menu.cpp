/*
 * Builds the menu as a tree of shared nodes and translates labels for GTK. Small helpers create
 * the submenus, separators and built-in entries that default_menu assembles, while item and append
 * let a program add its own. Menu::get hands out the node itself, so a change or an append made
 * through it shows in the tree the Menu holds.
 */
#include "framework/menu.hpp"

namespace framework {

Expected<std::shared_ptr<MenuItem>, std::string> MenuItem::item(std::string id, std::string text,
                                                                bool enabled,
                                                                std::string accelerator) {
  // A menu event carries nothing but the identifier, and get searches by it, so an empty one is
  // refused. Duplicates are not checked for.
  if (id.empty()) return unexpected(std::string("a menu item needs an identifier"));
  auto m = std::make_shared<MenuItem>();
  m->id = std::move(id);
  m->text = std::move(text);
  m->enabled = enabled;
  m->accelerator = std::move(accelerator);
  return m;
}

Expected<std::monostate, std::string> MenuItem::append(std::shared_ptr<MenuItem> child) {
  if (kind != Kind::Submenu) return unexpected("menu entry " + id + " is not a submenu");
  if (!child) return unexpected(std::string("no menu item to append"));
  items.push_back(std::move(child));
  return std::monostate{};
}

namespace {

// An entry is tested before its children, and those before its later siblings, so with duplicate
// identifiers the first in menu order wins.
std::shared_ptr<MenuItem> find(const std::vector<std::shared_ptr<MenuItem>>& items,
                               std::string_view id) {
  for (const auto& i : items) {
    if (i->id == id) return i;
    if (auto found = find(i->items, id)) return found;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> submenu(std::string id, std::string text) {
  auto m = std::make_shared<MenuItem>();
  m->kind = MenuItem::Kind::Submenu;
  m->id = std::move(id);
  m->text = std::move(text);
  return m;
}

std::shared_ptr<MenuItem> builtin(std::string id, std::string text, std::string accel,
                                  Predefined action) {
  auto m = std::make_shared<MenuItem>();
  m->id = std::move(id);
  m->text = std::move(text);
  m->accelerator = std::move(accel);
  m->predefined = action;
  return m;
}

std::shared_ptr<MenuItem> separator() {
  auto m = std::make_shared<MenuItem>();
  m->kind = MenuItem::Kind::Separator;
  return m;
}

}  // namespace

std::shared_ptr<MenuItem> Menu::get(std::string_view id) const { return find(items, id); }

Menu Menu::default_menu(std::string_view product_name) {
  Menu m;
  auto file = submenu("__file__", "&File");
  file->items = {
      builtin("__close__", "&Close Window", "<Control>w", Predefined::CloseWindow), separator(),
      builtin("__quit__", "&Quit " + std::string(product_name), "<Control>q", Predefined::Quit)};
  // No accelerators here: the page handles its own editing keys (the code editor keeps its own
  // undo history).
  auto edit = submenu("__edit__", "&Edit");
  edit->items = {builtin("__undo__", "&Undo", "", Predefined::Undo),
                 builtin("__redo__", "&Redo", "", Predefined::Redo),
                 separator(),
                 builtin("__cut__", "Cu&t", "", Predefined::Cut),
                 builtin("__copy__", "&Copy", "", Predefined::Copy),
                 builtin("__paste__", "&Paste", "", Predefined::Paste),
                 builtin("__select_all__", "Select &All", "", Predefined::SelectAll)};
  // Help starts without entries; its fixed identifier lets a caller fetch it with get and append
  // to it.
  m.items = {file, edit, submenu(std::string(kHelpSubmenuId), "&Help")};
  return m;
}

// Works in one pass over the bytes: "&Save && Exit_now" becomes "_Save & Exit__now".
std::string gtk_mnemonic_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      // The doubled ampersand is tested first and its second half skipped, or that half would be
      // read as another access-key mark. A lone one at the very end marks nothing and is dropped:
      // "Save&" gives "Save".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace framework
