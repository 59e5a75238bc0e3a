#include "spellcheck/user_dictionary.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "host/file_util.h"

namespace SpellCheck {

namespace {

struct Dictionary {
  std::mutex mutex;
  std::string path;
  UserWords words;
  // What the file was when last read: a change means it is read again.
  bool read = false;
  struct timespec mtime {};
  off_t size = -1;
};

Dictionary& dictionary() {
  static auto* d = new Dictionary;  // never destroyed: reachable from any thread at exit
  return *d;
}

// Lines of the file that are storable words; anything else in it is passed over.
UserWords parse(std::string_view text) {
  UserWords words;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a byte-order mark
    if (IsStorableUserWord(line)) words.emplace(line);
    from = end + 1;
  }
  return words;
}

// Brings d.words up to date with the file. Holds d.mutex.
void refresh(Dictionary& d) {
  if (d.path.empty()) return;
  struct stat st {};
  if (::stat(d.path.c_str(), &st) != 0) {
    // No file (yet): no words, unless this program added some it could not write.
    if (d.read && d.size >= 0) d.words.clear();
    d.read = true;
    d.size = -1;
    return;
  }
  if (d.read && st.st_size == d.size && st.st_mtim.tv_sec == d.mtime.tv_sec &&
      st.st_mtim.tv_nsec == d.mtime.tv_nsec) {
    return;
  }
  auto text = fileUtil::ReadFile(d.path);
  if (!text) return;
  d.words = parse(*text);
  d.read = true;
  d.size = st.st_size;
  d.mtime = st.st_mtim;
}

Result<void> write(Dictionary& d, const UserWords& words) {
  if (d.path.empty()) return {};
  std::string text;
  for (const std::string& w : words) {
    text += w;
    text += '\n';
  }
  if (auto written = fileUtil::WriteFileAtomic(d.path, text); !written) return written;
  struct stat st {};
  if (::stat(d.path.c_str(), &st) == 0) {
    d.size = st.st_size;
    d.mtime = st.st_mtim;
  }
  return {};
}

}  // namespace

void SetUserDictionaryPath(std::string path) {
  Dictionary& d = dictionary();
  std::lock_guard<std::mutex> g(d.mutex);
  d.path = std::move(path);
  d.words.clear();
  d.read = false;
  d.size = -1;
}

UserWords UserDictionaryWords() {
  Dictionary& d = dictionary();
  std::lock_guard<std::mutex> g(d.mutex);
  refresh(d);
  return d.words;
}

Result<UserWords> AddUserWord(std::string_view word) {
  if (!IsStorableUserWord(word)) return Fail("not a word");
  Dictionary& d = dictionary();
  std::lock_guard<std::mutex> g(d.mutex);
  refresh(d);
  if (d.words.count(word)) return d.words;
  UserWords words = d.words;
  words.emplace(word);
  if (auto written = write(d, words); !written) return Fail(written.error());
  d.words = std::move(words);
  return d.words;
}

Result<UserWords> RemoveUserWord(std::string_view word) {
  Dictionary& d = dictionary();
  std::lock_guard<std::mutex> g(d.mutex);
  refresh(d);
  auto it = d.words.find(word);
  if (it == d.words.end()) return d.words;
  UserWords words = d.words;
  words.erase(std::string(word));
  if (auto written = write(d, words); !written) return Fail(written.error());
  d.words = std::move(words);
  return d.words;
}

}  // namespace SpellCheck
