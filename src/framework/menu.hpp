// The application menu as a model: the framework renders it as the window's menu bar and
// reports the activation of the program's own items as menu events.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace framework {

// The identifier of the default menu's Help submenu.
inline constexpr std::string_view kHelpSubmenuId = "__help__";

// Built-in actions of the default menu; they act on the window and send no menu event.
enum class Predefined { None, Quit, CloseWindow, Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  enum class Kind { Item, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;  // "&&" shows one "&"; a single "&" marks the access key
  bool enabled = true;
  std::string accelerator;  // GTK accelerator syntax, empty for none
  Predefined predefined = Predefined::None;
  std::vector<std::shared_ptr<MenuItem>> items;  // of a submenu

  static Expected<std::shared_ptr<MenuItem>, std::string> item(std::string id, std::string text,
                                                               bool enabled,
                                                               std::string accelerator = {});
  Expected<std::monostate, std::string> append(std::shared_ptr<MenuItem> child);
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> items;  // the top-level submenus

  // The entry with the identifier, searched depth first.
  std::shared_ptr<MenuItem> get(std::string_view id) const;
  // File, Edit and View with their built-in actions, and an empty Help submenu.
  static Menu default_menu(std::string_view product_name);
};

struct MenuEvent {
  std::string id;
};

// The label in GTK's mnemonic syntax: "&&" becomes "&", "&x" marks x, "_" is escaped.
std::string gtk_mnemonic_label(std::string_view text);

}  // namespace framework
