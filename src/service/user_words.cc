// POST /getUserWords, /addUserWord and /removeUserWord: the user's own words
// (names, terms) that the offline speller takes as known. The list lies in the
// program's data folder, under a name of its own; no request names a file.
#include <nlohmann/json.hpp>
#include <string>

#include "service/handlers.h"
#include "service/response.h"
#include "spellcheck/hunspell_speller.h"
#include "spellcheck/user_dictionary.h"

namespace service {
namespace {

nlohmann::json list(const SpellCheck::UserWords& words) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& w : words) out.push_back(w);
  return out;
}

}  // namespace

void getUserWordsRequest(const AppState&, http::ResponseWriter& w, const http::Request&) {
  (void)response::Body(w, {{"words", list(SpellCheck::UserDictionaryWords())}});
}

void addUserWordRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  // A word as it stood in a caption keeps its particle (리디아는); the list
  // keeps the name, which then counts with any particle.
  const std::string word = SpellCheck::UserWordOf(r.FormValue("word"));
  auto words = SpellCheck::AddUserWord(word);
  if (!words) {
    (void)response::Body(w, {{"result", "ERR"}});
    return;
  }
  (void)response::Body(w, {{"result", "OK"}, {"word", word}, {"words", list(*words)}});
}

void removeUserWordRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  auto words = SpellCheck::RemoveUserWord(r.FormValue("word"));
  if (!words) {
    (void)response::Body(w, {{"result", "ERR"}});
    return;
  }
  (void)response::Body(w, {{"result", "OK"}, {"words", list(*words)}});
}

}  // namespace service
