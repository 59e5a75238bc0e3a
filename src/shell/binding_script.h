// The page-side half of the bound methods: a script, injected before any page
// script runs, that defines <object path>.<name>(…) for every bound method as a
// function returning a Promise. Each call posts [name, String(arg)…] to the
// message handler `handler`; the shell answers with the method's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The WebKit script message handler that carries bound-method calls.
inline constexpr const char* kBindingHandlerName = "zarvo";

// Names that are not plain identifiers ([A-Za-z_$][A-Za-z0-9_$]*) are left out:
// they are spliced into script text.
std::string BindingScript(std::string_view object_path, const std::vector<std::string>& names,
                          std::string_view handler = kBindingHandlerName);

bool IsScriptIdentifier(std::string_view name);

}  // namespace shell
