/*
 * Checks text in two passes: words are first read and judged together, then each batch is marked
 * with those verdicts. Prepare fills words_ from all batches, and Check asks it about one word at
 * a time, handing it the shared dictionary's suggestions. Exceptions in either pass stop at this
 * class.
 */
#include "spellcheck/hunspell_speller.h"

#include <utility>

#include "spellcheck/offline_markup.h"
#include "spellcheck/user_dictionary.h"

namespace SpellCheck {

JobSetup OfflineJobSetup(OfflineRules rules) {
  return JobSetup("offline", [rules]() -> Result<std::unique_ptr<Speller>> {
    auto speller = HunspellSpeller::OpenKorean(rules);
    if (!speller) return Fail(speller.error());
    return std::unique_ptr<Speller>(std::move(*speller));
  });
}

std::string UserWordOf(std::string_view word) {
  auto files = FindKoreanDictionary();
  auto dictionary = files ? SharedDictionary::Get(*files) : Fail(files.error());
  // Without a dictionary, or for a word IsStorableUserWord refuses, the input comes back
  // unchanged, so the caller gets no error.
  if (!dictionary || !IsStorableUserWord(word)) return std::string(word);
  SharedDictionary& d = **dictionary;
  return StemOf(word, [&d](std::string_view w) { return d.Known(w); });
}

Result<std::unique_ptr<HunspellSpeller>> HunspellSpeller::Open(const DictionaryFiles& files,
                                                               OfflineRules rules) {
  auto dictionary = SharedDictionary::Get(files);
  if (!dictionary) return Fail(dictionary.error());
  return std::unique_ptr<HunspellSpeller>(new HunspellSpeller(std::move(*dictionary), rules));
}

Result<std::unique_ptr<HunspellSpeller>> HunspellSpeller::OpenKorean(OfflineRules rules) {
  auto files = FindKoreanDictionary();
  if (!files) return Fail(files.error());
  return Open(*files, rules);
}

// words_ holds raw pointers to the dictionary and to user_, so both members are declared before
// it: built earlier and destroyed later.
HunspellSpeller::HunspellSpeller(std::shared_ptr<SharedDictionary> dictionary, OfflineRules rules)
    : dictionary_(std::move(dictionary)),
      user_(UserDictionaryWords()),
      words_([d = dictionary_.get()](std::string_view w) { return d->Known(w); }, &user_, rules) {}

HunspellSpeller::~HunspellSpeller() = default;

void HunspellSpeller::readWords(std::string_view text) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    ForEachWord(text.substr(from, end - from), [this](std::string_view word, bool attached) {
      words_.Add(word, attached);
      return true;
    });
    // Skips the CR LF; a last line without one sets from past the end, which ends the loop.
    from = end + 2;
  }
}

void HunspellSpeller::judgeWords() {
  words_.Judge();
  // Set before the suggestions are worked out: if that throws, Check must not read and count the
  // batch's words a second time.
  prepared_ = true;
  dictionary_->Prepare(words_.SuggestionsWanted(), interrupted_);
}

void HunspellSpeller::Prepare(const BatchMap& batches) {
  try {
    for (const auto& [k, text] : batches) readWords(text);
    judgeWords();
  } catch (...) {
    // Whatever was not worked out here is when a batch needs it.
  }
}

Result<SpellCheckMsg> HunspellSpeller::Check(const std::string& batchText) {
  try {
    if (!prepared_) {
      readWords(batchText);
      judgeWords();
    }
    const auto suggest = [this](std::string_view w) { return dictionary_->Suggestions(w); };
    auto msg = MarkBatch(batchText,
                         [&](std::string_view word, bool attached) -> std::optional<WordVerdict> {
                           // No verdict means stop, not a correct word; the empty msg below then
                           // becomes the interrupted failure.
                           if (interrupted_.load(std::memory_order_relaxed)) return std::nullopt;
                           return words_.Verdict(word, attached, suggest);
                         });
    if (!msg) return Fail("interrupted");
    return std::move(*msg);
  } catch (const std::exception& e) {
    return Fail(std::string("offline check failed: ") + e.what());
  }
}

}  // namespace SpellCheck
