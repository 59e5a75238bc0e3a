#include "spellcheck/shared_dictionary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <hunspell.hxx>
#include <map>
#include <thread>
#include <utility>

#include "host/file_util.h"

namespace SpellCheck {

namespace {

// Where Debian's hunspell-ko puts the Korean dictionary; the myspell folder
// holds links to the same files on older layouts.
constexpr const char* kKoreanDictionaryStems[] = {
    "/usr/share/hunspell/ko_KR",
    "/usr/share/hunspell/ko",
    "/usr/share/myspell/dicts/ko_KR",
};

// A check with this many words still to suggest for is shared with a second
// thread. At ~10 ms of CPU a word: the first figure is where the second
// thread, which must first load its copy (about half a second), takes a good
// part of the work; the second only pays for starting a thread.
constexpr size_t kParallelWhenLoading = 150;
constexpr size_t kParallelWhenLoaded = 8;

// The answers kept; past this many they are all forgotten and worked out
// again as needed (a long session of many files stays within some tens of MB).
constexpr size_t kMaxWords = 200000;

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool startsWithKey(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
         (line[key.size()] == ' ' || line[key.size()] == '\t');
}

// Hunspell sets up and takes down process-wide tables as copies are made and
// destroyed, without a lock of its own.
std::mutex& hunspellLifetimeMutex() {
  static auto* m = new std::mutex;  // never destroyed: copies outlive static destruction
  return *m;
}

struct HunspellDeleter {
  void operator()(Hunspell* h) const {
    std::lock_guard<std::mutex> g(hunspellLifetimeMutex());
    delete h;
  }
};
using HunspellPtr = std::unique_ptr<Hunspell, HunspellDeleter>;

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

struct SharedDictionary::Copy {
  std::mutex use;  // held by the one thread the copy serves
  HunspellPtr hunspell;
};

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

Result<DictionaryFiles> FindKoreanDictionary() {
  for (const char* stem : kKoreanDictionaryStems) {
    DictionaryFiles f{std::string(stem) + ".aff", std::string(stem) + ".dic"};
    if (readable(f.aff) && readable(f.dic)) return f;
  }
  return Fail("Korean dictionary not found");
}

SharedDictionary::SharedDictionary(DictionaryFiles files, std::string affix)
    : files_(std::move(files)), affix_(std::move(affix)) {}

SharedDictionary::~SharedDictionary() = default;

Result<std::shared_ptr<SharedDictionary>> SharedDictionary::Get(const DictionaryFiles& files) {
  // Never destroyed: a dictionary stays until the process ends, and no job
  // running at exit finds it gone.
  static auto* registryMutex = new std::mutex;
  static auto* registry = new std::map<std::string, std::shared_ptr<SharedDictionary>>;
  std::lock_guard<std::mutex> g(*registryMutex);
  const std::string key = files.aff + '\n' + files.dic;
  if (auto it = registry->find(key); it != registry->end()) return it->second;

  // Hunspell takes missing files for an empty dictionary and would then mark
  // every word: refuse them here instead.
  if (!readable(files.aff) || !readable(files.dic)) {
    return Fail("dictionary not readable: " + files.aff);
  }
  try {
    auto affix = fileUtil::ReadFile(files.aff);
    if (!affix) return Fail("dictionary not readable: " + files.aff);
    std::shared_ptr<SharedDictionary> d(new SharedDictionary(files, TuneAffixForSpeed(*affix)));
    auto first = d->load();
    if (!first) return Fail(first.error());
    d->copies_.push_back(std::move(*first));
    registry->emplace(key, d);
    return d;
  } catch (const std::exception& e) {
    return Fail(std::string("dictionary not loaded: ") + e.what());
  }
}

Result<std::unique_ptr<SharedDictionary::Copy>> SharedDictionary::load() const {
  try {
    // The tuned affix text is handed over in memory; should that fail, the
    // dictionary's own file still gives the same verdicts, only more slowly.
    MemoryFile tuned(affix_);
    const std::string affPath = tuned.ok() ? tuned.path() : files_.aff;
    auto copy = std::make_unique<Copy>();
    {
      std::lock_guard<std::mutex> g(hunspellLifetimeMutex());
      copy->hunspell.reset(new Hunspell(affPath.c_str(), files_.dic.c_str()));
    }
    // Words go to Hunspell as the UTF-8 of the captions, unconverted.
    if (copy->hunspell->get_dict_encoding() != "UTF-8") return Fail("dictionary is not UTF-8");
    return copy;
  } catch (const std::exception& e) {
    return Fail(std::string("dictionary not loaded: ") + e.what());
  }
}

SharedDictionary::Copy* SharedDictionary::lease(bool second) {
  if (second) {
    bool wanted;
    {
      std::lock_guard<std::mutex> g(poolMutex_);
      wanted = copies_.size() < 2;
    }
    if (wanted) {
      auto loaded = load();  // slow: outside the lock
      if (!loaded) return nullptr;
      std::lock_guard<std::mutex> g(poolMutex_);
      if (copies_.size() < 2) copies_.push_back(std::move(*loaded));
    }
  }
  Copy* first;
  {
    std::lock_guard<std::mutex> g(poolMutex_);
    for (auto& c : copies_) {
      if (c->use.try_lock()) return c.get();
    }
    first = copies_.front().get();
  }
  first->use.lock();
  return first;
}

void SharedDictionary::store(std::string_view word, const Entry& learned) {
  std::unique_lock<std::shared_mutex> g(cacheMutex_);
  auto it = cache_.find(word);
  if (it == cache_.end()) {
    if (cache_.size() >= kMaxWords) {
      cache_.clear();
      suggested_ = 0;
    }
    it = cache_.emplace(std::string(word), Entry{}).first;
  }
  Entry& e = it->second;
  if (learned.known >= 0) e.known = learned.known;
  if (learned.suggested && !e.suggested) {
    e.suggested = true;
    e.suggestions = learned.suggestions;
    ++suggested_;
  }
}

bool SharedDictionary::Known(std::string_view word) {
  {
    std::shared_lock<std::shared_mutex> g(cacheMutex_);
    auto it = cache_.find(word);
    if (it != cache_.end() && it->second.known >= 0) return it->second.known != 0;
  }
  Entry learned;
  {
    Copy* c = lease(false);
    std::unique_lock<std::mutex> held(c->use, std::adopt_lock);
    learned.known = c->hunspell->spell(std::string(word)) ? 1 : 0;
  }
  store(word, learned);
  return learned.known != 0;
}

std::vector<std::string> SharedDictionary::Suggestions(std::string_view word) {
  {
    std::shared_lock<std::shared_mutex> g(cacheMutex_);
    auto it = cache_.find(word);
    if (it != cache_.end() && it->second.suggested) return it->second.suggestions;
  }
  Entry learned;
  learned.suggested = true;
  {
    Copy* c = lease(false);
    std::unique_lock<std::mutex> held(c->use, std::adopt_lock);
    learned.suggestions = c->hunspell->suggest(std::string(word));
  }
  store(word, learned);
  return learned.suggestions;
}

void SharedDictionary::Prepare(const std::vector<std::string>& words,
                               const std::atomic<bool>& stop) {
  std::vector<const std::string*> todo;
  {
    std::shared_lock<std::shared_mutex> g(cacheMutex_);
    for (const std::string& w : words) {
      auto it = cache_.find(w);
      if (it == cache_.end() || !it->second.suggested) todo.push_back(&w);
    }
  }
  if (todo.empty()) return;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i;
         !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < todo.size();) {
      (void)Suggestions(*todo[i]);
    }
  };
  bool twoLoaded;
  {
    std::lock_guard<std::mutex> g(poolMutex_);
    twoLoaded = copies_.size() >= 2;
  }
  const size_t from = twoLoaded ? kParallelWhenLoaded : kParallelWhenLoading;
  std::thread helper;
  if (std::thread::hardware_concurrency() >= 2 && todo.size() >= from) {
    try {
      helper = std::thread([&] {
        try {
          if (Copy* c = lease(true)) {
            c->use.unlock();
            work();
          }
        } catch (...) {
          // This thread's words are left to the other.
        }
      });
    } catch (...) {
      // No thread to be had: this one does all the work.
    }
  }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{helper};
  work();
}

size_t SharedDictionary::WordsLookedUp() const {
  std::shared_lock<std::shared_mutex> g(cacheMutex_);
  return cache_.size();
}

size_t SharedDictionary::SuggestionsMade() const {
  std::shared_lock<std::shared_mutex> g(cacheMutex_);
  return suggested_;
}

void SharedDictionary::ForgetWords() {
  std::unique_lock<std::shared_mutex> g(cacheMutex_);
  cache_.clear();
  suggested_ = 0;
}

}  // namespace SpellCheck
