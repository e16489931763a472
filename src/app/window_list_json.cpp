/*
 * Serialises the picker's window list as a compact JSON array of objects, keys in insertion order.
 */
#include "app/window_list_json.h"

#include <nlohmann/json.hpp>

namespace dp {

std::string windowListJsonText(const std::vector<WindowInfo>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const WindowInfo& w : list) {
    nlohmann::ordered_json o;
    o["id"] = w.id;
    o["title"] = w.title;
    o["icon"] = w.icon;
    arr.push_back(std::move(o));
  }
  // No indentation; invalid UTF-8 in a title becomes U+FFFD instead of throwing.
  return arr.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dp
