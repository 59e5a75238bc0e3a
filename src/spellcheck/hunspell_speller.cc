#include "spellcheck/hunspell_speller.h"

#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <hunspell.hxx>
#include <sstream>
#include <utility>

namespace SpellCheck {

namespace {

// Where Debian's hunspell-ko puts the Korean dictionary; the myspell folder
// holds links to the same files on older layouts.
constexpr const char* kKoreanDictionaryStems[] = {
    "/usr/share/hunspell/ko_KR",
    "/usr/share/hunspell/ko",
    "/usr/share/myspell/dicts/ko_KR",
};

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool startsWithKey(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
         (line[key.size()] == ' ' || line[key.size()] == '\t');
}

// An open memory file holding `text`; Hunspell reads it by its /proc path.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text)
      : fd_(::memfd_create("zarvo-dictionary", MFD_CLOEXEC)) {
    for (size_t done = 0; fd_ >= 0 && done < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
      } else {
        done += static_cast<size_t>(n);
      }
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

std::string TuneAffixForSpeed(std::string_view affix) {
  static constexpr std::string_view kKeys[] = {"MAXNGRAMSUGS", "MAXCPDSUGS"};
  std::string out;
  out.reserve(affix.size() + 64);
  size_t from = 0;
  while (from < affix.size()) {
    size_t end = affix.find('\n', from);
    end = end == std::string_view::npos ? affix.size() : end + 1;
    const std::string_view line = affix.substr(from, end - from);
    bool drop = false;
    for (std::string_view key : kKeys) drop = drop || startsWithKey(line, key);
    if (!drop) out.append(line);
    from = end;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  // Hunspell refuses a second definition of either key: both were dropped above.
  out += "MAXNGRAMSUGS 0\nMAXCPDSUGS 0\n";
  return out;
}

JobSetup OfflineJobSetup() {
  return JobSetup("offline", []() -> Result<std::unique_ptr<Speller>> {
    auto speller = HunspellSpeller::OpenKorean();
    if (!speller) return Fail(speller.error());
    return std::unique_ptr<Speller>(std::move(*speller));
  });
}

Result<DictionaryFiles> FindKoreanDictionary() {
  for (const char* stem : kKoreanDictionaryStems) {
    DictionaryFiles f{std::string(stem) + ".aff", std::string(stem) + ".dic"};
    if (readable(f.aff) && readable(f.dic)) return f;
  }
  return Fail("Korean dictionary not found");
}

Result<std::unique_ptr<HunspellSpeller>> HunspellSpeller::Open(const DictionaryFiles& files) {
  // Hunspell takes missing files for an empty dictionary and would then mark
  // every word: refuse them here instead.
  if (!readable(files.aff) || !readable(files.dic)) {
    return Fail("dictionary not readable: " + files.aff);
  }
  try {
    std::ifstream in(files.aff, std::ios::binary);
    std::stringstream affix;
    affix << in.rdbuf();
    if (!in) return Fail("dictionary not readable: " + files.aff);
    // The tuned affix text is handed over in memory; should that fail, the
    // dictionary's own file still gives the same verdicts, only more slowly.
    MemoryFile tuned(TuneAffixForSpeed(affix.str()));
    const std::string affPath = tuned.ok() ? tuned.path() : files.aff;
    auto hunspell = std::make_unique<Hunspell>(affPath.c_str(), files.dic.c_str());
    // Words go to Hunspell as the UTF-8 of the captions, unconverted.
    if (hunspell->get_dict_encoding() != "UTF-8") return Fail("dictionary is not UTF-8");
    return std::unique_ptr<HunspellSpeller>(new HunspellSpeller(std::move(hunspell)));
  } catch (const std::exception& e) {
    return Fail(std::string("dictionary not loaded: ") + e.what());
  }
}

Result<std::unique_ptr<HunspellSpeller>> HunspellSpeller::OpenKorean() {
  auto files = FindKoreanDictionary();
  if (!files) return Fail(files.error());
  return Open(*files);
}

HunspellSpeller::HunspellSpeller(std::unique_ptr<Hunspell> hunspell)
    : hunspell_(std::move(hunspell)) {}

HunspellSpeller::~HunspellSpeller() = default;

const WordVerdict* HunspellSpeller::lookUp(std::string_view word) {
  if (interrupted_.load(std::memory_order_relaxed)) return nullptr;
  auto it = verdicts_.find(word);
  if (it == verdicts_.end()) {
    // Decided in full before it is kept, so a failure leaves no half verdict.
    std::string key(word);
    WordVerdict v;
    v.known = hunspell_->spell(key);
    if (!v.known) {
      std::vector<std::string> suggestions = hunspell_->suggest(key);
      if (!suggestions.empty()) v.suggestion = std::move(suggestions.front());
    }
    it = verdicts_.emplace(std::move(key), std::move(v)).first;
  }
  return &it->second;
}

Result<SpellCheckMsg> HunspellSpeller::Check(const std::string& batchText) {
  try {
    auto msg = MarkBatch(batchText, [this](std::string_view w) { return lookUp(w); });
    if (!msg) return Fail("interrupted");
    return std::move(*msg);
  } catch (const std::exception& e) {
    return Fail(std::string("offline check failed: ") + e.what());
  }
}

}  // namespace SpellCheck
