// A second process that locks the first byte of a file the way another board
// program would (a classic fcntl lock), lets go when told, and, asked, tries
// to lock it again to show whether this process holds it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kora {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) RunChild(path);
    ::close(toChild_[0]);
    ::close(fromChild_[1]);
    locked_ = Await() == 'L';
  }
  ~LockHolder() {
    ::close(toChild_[1]);  // end of input: the child exits
    ::close(fromChild_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child got the lock at the start.
  bool locked() const { return locked_; }
  // The child lets go; true once it has.
  bool Release() { return Ask('R') == 'U'; }
  // The child tries the lock (and lets go again when it got it): true when
  // the byte was free for it.
  bool ByteFreeForOthers() { return Ask('T') == 'F'; }

 private:
  [[noreturn]] void RunChild(const std::string& path) {
    ::close(toChild_[1]);
    ::close(fromChild_[0]);
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    bool ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
    (void)!::write(fromChild_[1], ok ? "L" : "E", 1);
    char c;
    while (::read(toChild_[0], &c, 1) == 1) {
      if (c == 'T') {
        fl.l_type = F_WRLCK;
        const bool got = ::fcntl(fd, F_SETLK, &fl) == 0;
        if (got) {
          fl.l_type = F_UNLCK;
          ::fcntl(fd, F_SETLK, &fl);
        }
        (void)!::write(fromChild_[1], got ? "F" : "B", 1);
      } else {
        fl.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &fl);
        (void)!::write(fromChild_[1], "U", 1);
      }
    }
    ::_exit(0);
  }
  char Ask(char command) {
    return ::write(toChild_[1], &command, 1) == 1 ? Await() : 0;
  }
  char Await() {
    char c = 0;
    return ::read(fromChild_[0], &c, 1) == 1 ? c : 0;
  }
  int toChild_[2], fromChild_[2];
  pid_t pid_ = -1;
  bool locked_ = false;
};

}  // namespace kora
