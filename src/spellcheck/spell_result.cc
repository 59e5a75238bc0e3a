/*
 * Turns a speller's raw reply into result rows and the rows into the job's JSON text. A reply is
 * first freed of its callback wrapper, then parsed into a message whose two HTML strings are cut
 * at each "<br>" and matched by position with the captions that were sent. Rows of the batches are
 * later encoded together as one list. The functions share no state, and bad input comes back as
 * false or a failed Result.
 */
#include "spellcheck/spell_result.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "host/json_text.h"

namespace SpellCheck {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Gives one piece more than there are separators, so empty text yields one empty piece and
// "a<br><br>b" yields "a", "" and "b". Keeping the empty pieces is what lets positions be
// compared. The pieces are views into `text`, which must outlive them, and `sep` must not be empty
// or the loop would not advance.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// A member that is absent or null leaves the field as it is; any other type
// than the expected one is an error.
bool readString(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readInt(const nlohmann::json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  // Unsigned values are tested first because is_number_integer() is true for them too, and
  // 9223372036854775808 would turn negative in an int64_t.
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

// An object member that is absent or null reads as nothing; any other
// non-object is an error. Returns the member or nullptr.
bool objectMember(const nlohmann::json& obj, const char* key, const nlohmann::json*& out) {
  out = nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  out = &*it;
  return true;
}

}  // namespace

// With the name "cb", the body `cb({"a":1});` becomes `{"a":1}`. A body without the wrapper passes
// through unchanged.
std::string TakeOffCallback(std::string body, const std::string& callbackName) {
  const std::string open = callbackName + "(";
  std::string out;
  out.reserve(body.size());
  size_t from = 0;
  for (;;) {
    size_t at = body.find(open, from);
    if (at == std::string::npos) break;
    out.append(body, from, at - from);
    from = at + open.size();
  }
  out.append(body, from, std::string::npos);

  // Only a ");" with nothing but white space after it is the wrapper's end; one inside the JSON
  // text stays.
  size_t close = out.rfind(");");
  if (close != std::string::npos) {
    bool onlySpace = true;
    for (size_t i = close + 2; i < out.size() && onlySpace; ++i) onlySpace = isSpace(out[i]);
    if (onlySpace) out.erase(close);
  }
  return out;
}

Result<SpellCheckMsg> ReadSpellCheckMsg(std::string_view text) {
  nlohmann::json doc;
  try {
    // parse() takes exactly one value with white space around it, nothing more.
    doc = nlohmann::json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return Fail(std::string("unreadable reply: ") + e.what());
  }
  // A null document, message or result is no error: the caller gets a message with its default
  // values.
  SpellCheckMsg msg;
  if (doc.is_null()) return msg;
  if (!doc.is_object()) return Fail("unreadable reply: not an object");
  const nlohmann::json* message = nullptr;
  if (!objectMember(doc, "message", message)) return Fail("unreadable reply: message");
  if (!message) return msg;
  const nlohmann::json* result = nullptr;
  if (!objectMember(*message, "result", result)) return Fail("unreadable reply: result");
  if (!result) return msg;
  if (!readInt(*result, "errata_count", msg.ErrataCount) ||
      !readString(*result, "origin_html", msg.OriginHTML) ||
      !readString(*result, "html", msg.HTML) || !readString(*result, "notag_html", msg.NotagHTML)) {
    return Fail("unreadable reply: member of the wrong type");
  }
  return msg;
}

std::vector<std::string> SplitBr(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view p : splitAt(text, "<br>")) out.emplace_back(p);
  return out;
}

bool AppendBatchRows(std::string_view sent, std::string_view originHTML, std::string_view html,
                     std::vector<SpellResult>& rows) {
  const std::vector<std::string_view> lines = splitAt(sent, "\r\n");
  const std::vector<std::string_view> o = splitAt(originHTML, "<br>");
  const std::vector<std::string_view> h = splitAt(html, "<br>");
  // "A\r\n\r\nB" needs three pieces on both sides, the middle one giving no row.
  if (o.size() != h.size() || o.size() != lines.size()) return false;
  // Rows gather here first, so a mismatch at a late line leaves `rows` untouched.
  std::vector<SpellResult> batch;
  for (size_t j = 0; j < o.size(); ++j) {
    const bool pair = !o[j].empty() && !h[j].empty();
    // A caption needs text on both sides; an empty line needs at least one side empty.
    if (pair != !lines[j].empty()) return false;
    if (pair) batch.push_back(SpellResult{std::string(o[j]), std::string(h[j])});
  }
  for (auto& r : batch) rows.push_back(std::move(r));
  return true;
}

Result<std::string> EncodeResults(const std::vector<SpellResult>& rows) {
  try {
    // ordered_json keeps origin_html ahead of html, as the page expects.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SpellResult& r : rows) {
      nlohmann::ordered_json row;
      row["origin_html"] = r.OriginHTML;
      row["html"] = r.HTML;
      list.push_back(std::move(row));
    }
    // Invalid UTF-8 is replaced instead of making dump() throw, so one bad byte does not cost the
    // whole list.
    return jsontext::EscapeForHTML(
        list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace SpellCheck
