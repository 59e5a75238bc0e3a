/*
 * Keeps headers in an ordered list searched from the front, looks up form values and files by
 * name, and collects a reply in memory. Header names are matched through EqualsIgnoreCase, while
 * form and file names must match exactly. In a reply the first status counts: Write fixes 200 if
 * none was set, and a later WriteHeader changes nothing.
 */
#include "http/types.h"

#include <algorithm>
#include <cctype>

namespace http {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string Header::Get(std::string_view name) const {
  for (const auto& [k, v] : entries_)
    if (EqualsIgnoreCase(k, name)) return v;
  return "";
}

bool Header::Has(std::string_view name) const {
  for (const auto& e : entries_)
    if (EqualsIgnoreCase(e.first, name)) return true;
  return false;
}

void Header::Set(std::string_view name, std::string value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return EqualsIgnoreCase(e.first, name); });
  if (it == entries_.end()) {
    entries_.emplace_back(std::string(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  // Starts behind the entry just written: with A=1, B=2, a=3, setting "A" to 9 leaves A=9, B=2.
  entries_.erase(std::remove_if(std::next(it), entries_.end(),
                                [&](const auto& e) { return EqualsIgnoreCase(e.first, name); }),
                 entries_.end());
}

void Header::Add(std::string_view name, std::string value) {
  entries_.emplace_back(std::string(name), std::move(value));
}

void Header::Del(std::string_view name) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const auto& e) { return EqualsIgnoreCase(e.first, name); }),
                 entries_.end());
}

std::string Request::FormValue(const std::string& name) const {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

const UploadedFile* Request::FormFile(const std::string& name) const {
  auto it = files.find(name);
  // Points into files, so it is valid only as long as the request and that entry exist.
  return it == files.end() ? nullptr : &it->second;
}

std::string Request::TakeFileContent(const std::string& name) const {
  auto it = files.find(name);
  return it == files.end() ? std::string() : std::move(it->second.content);
}

void ResponseWriter::WriteHeader(int status) {
  if (wrote_header_) return;
  status_ = status;
  wrote_header_ = true;
}

void ResponseWriter::Write(std::string_view bytes) {
  if (!wrote_header_) WriteHeader(200);
  body_.append(bytes);
}

void NotFound(ResponseWriter& w, const Request&) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  // If a status was already fixed, it stays, yet the text below is still appended to the body.
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

Handler NotFoundHandler() { return NotFound; }

}  // namespace http
