/*
 * Builds one self-running JavaScript function as text: it walks from window to the binding object,
 * defines a shared post helper, then adds one function per accepted name that passes that name and
 * its arguments to the helper.
 */
#include "shell/binding_script.h"

namespace shell {

namespace {
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
}  // namespace

bool IsScriptIdentifier(std::string_view name) {
  // A digit passes the loop below but not this first test, so "a1" is accepted and "1a" is not.
  if (name.empty() || !IsIdentStart(name[0])) return false;
  for (char c : name) {
    if (!IsIdentStart(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string BindingScript(std::string_view object_path, const std::vector<std::string>& names,
                          std::string_view handler) {
  // Walk (and create where missing) window.<a>.<b>… down to the binding object.
  std::string s = "(function(){\n  var o = window;\n";
  std::string_view rest = object_path;
  while (!rest.empty()) {
    auto dot = rest.find('.');
    std::string_view seg = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    // An empty segment fails this test too, so "a..b" builds the same object as "a.b".
    if (!IsScriptIdentifier(seg)) continue;
    // An object that already exists on the way is kept, along with its other members.
    s += "  o = o['" + std::string(seg) + "'] = o['" + std::string(seg) + "'] || {};\n";
  }
  // A call posts [name, arguments as texts…].
  s += "  var post = function(name, args) {\n"
       "    var call = [name];\n"
       "    for (var i = 0; i < args.length; i++) call.push(String(args[i]));\n"
       "    return window.webkit.messageHandlers['" +
       std::string(handler) +
       "'].postMessage(call);\n"
       "  };\n";
  for (const auto& name : names) {
    if (!IsScriptIdentifier(name)) continue;
    s += "  o['" + name + "'] = function() { return post('" + name + "', arguments); };\n";
  }
  s += "})();\n";
  return s;
}

}  // namespace shell
