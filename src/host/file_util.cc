/*
 * Wraps POSIX file calls so that failures come back as a Result carrying the system's error text,
 * and holds the work folder path that file names are joined to. Checking a folder and writing a
 * file both start from one helper that creates a fresh temporary file; the check removes it again,
 * the write renames it into place.
 */
#include "host/file_util.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>

#include "host/huge_pages.h"
#include "host/openweb.h"

namespace fileUtil {
namespace {
std::string& workPathStorage() {
  static std::string path;
  return path;
}

// Creates a new file of a short random name (".zarvo-" and 16 hex digits) in
// `dir`; its path goes to `tmp`. The name does not grow with the target's, so
// a target whose name is as long as the file system allows still fits.
int createTemporary(const std::filesystem::path& dir, std::string& tmp) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::ostringstream name;
    // Zero padding fixes the name at 23 bytes: 0xab becomes fourteen zeros and "ab".
    name << ".zarvo-" << std::hex << std::setw(16) << std::setfill('0') << rng();
    tmp = (dir / name.str()).string();
    // O_EXCL refuses a name already taken, so an existing file is never opened. Only that failure
    // is worth another random name; any other ends the loop.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}
}  // namespace

void SetWorkPath(std::string path) { workPathStorage() = std::move(path); }
const std::string& WorkPath() { return workPathStorage(); }

std::string WorkFilepath(std::string_view name) {
  // An absolute name would replace the folder here instead of being joined to it.
  return (std::filesystem::path(workPathStorage()) / std::string(name)).string();
}

bool IsExistFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  // A path that cannot be examined, say for lack of permission on a parent folder, counts as
  // existing.
  return errno != ENOENT;
}

Result<void> CheckWritableFolder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(std::strerror(ENOTDIR));
  std::string probe;
  int fd = createTemporary(path, probe);
  if (fd < 0) return Fail(std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length keeps the NUL in the set; without it the view would end before the NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool NameFits(std::string_view name) {
  long max = ::pathconf(workPathStorage().empty() ? "." : workPathStorage().c_str(), _PC_NAME_MAX);
  if (max <= 0) max = NAME_MAX;
  return name.size() <= static_cast<size_t>(max);
}

Result<SplitName> SplitFilename(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return Fail("bad file name");
  // "a.tar.gz" gives "a.tar" and "gz"; ".txt" gives an empty stem.
  return SplitName{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail("read " + path + ": is a directory");
  }
  // The size only reserves room. The loop below reads until the end of the file, so one that grows
  // meanwhile is still read to its end.
  if (st.st_size > 0) hugePages::Reserve(data, static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return Fail("read " + path + ": " + std::strerror(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  // A bare file name has no parent. The temporary file must share the target's file system, since
  // rename cannot cross from one to another.
  if (dir.empty()) dir = ".";
  std::string tmp;
  int fd = createTemporary(dir, tmp);
  if (fd < 0) return Fail("create " + tmp + ": " + std::strerror(errno));
  ::fchmod(fd, 0644);  // whatever the umask says, the copy is 0644
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Fail("write " + tmp + ": " + std::strerror(e));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that after a crash the name does not point at
  // unwritten content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail("write " + tmp + ": " + std::strerror(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Fail("rename " + path + ": " + std::strerror(e));
  }
  return {};
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

Result<void> OpenPath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return Fail(ec.message());
  struct stat st;
  // Checked here because StartDetached reports only a failure to start, not what xdg-open later
  // makes of a missing path.
  if (::stat(abs.c_str(), &st) != 0) return Fail(std::string("stat: ") + std::strerror(errno));
  // xdg-open has no "reveal": for a file, open the folder that holds it.
  std::string target = S_ISDIR(st.st_mode) ? abs.string() : abs.parent_path().string();
  return openweb::StartDetached({"xdg-open", target});
}

}  // namespace fileUtil
