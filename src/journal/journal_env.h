// An Env that tells listeners of every change before it is made.
//
// Every call goes through to the Env below. Before a Write it reads the bytes
// about to be replaced (at the position, the same length; those past the end
// of the file are absent) and hands them with the new bytes to each listener;
// before a Create it hands over whether the file was there and what it held.
// Writes announced beforehand (AnnounceWrites) are handed over together when
// they are announced, with the replaced bytes the program read (those it did
// not are read then, in one read where they lie close together); each is then
// made without a word to the listeners when it comes as announced. A listener
// that throws stops the change. Without listeners it only passes calls through.
#pragma once

#include <unordered_map>
#include <vector>

#include "journal/journal_format.h"
#include "platform/env_wrapper.h"

namespace kora {

struct WriteEvent {
  const std::string& path;
  int64_t offset;
  int64_t sizeBefore;  // WRITE_INSIDE_FILE when every byte replaced was there
  const ByteVector& oldBytes;
  const uint8_t* newBytes;
  size_t newLength;
};

struct CreateEvent {
  const std::string& path;
  bool existed;
  const ByteVector& previous;
};

class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  virtual void BeforeWrite(const WriteEvent& event) = 0;
  // Writes announced together, in the order they will be made.
  virtual void BeforeWrites(const WriteEvent* events, size_t count) {
    for (size_t i = 0; i < count; ++i) BeforeWrite(events[i]);
  }
  virtual void BeforeCreate(const CreateEvent& event) = 0;
  virtual void AfterClose(const std::string& /*path*/) {}
};

class JournalEnv : public EnvWrapper {
 public:
  explicit JournalEnv(Env& base) : EnvWrapper(base), base_(base) {}

  void AddListener(ChangeListener* listener) { listeners_.push_back(listener); }
  void RemoveListeners() { listeners_.clear(); }

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override;
  IoStatus Create(const std::string& path, FileHandle* out) override;
  IoStatus Seek(FileHandle f, int64_t offset) override;
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override;
  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override;
  IoStatus AnnounceWrites(FileHandle f, const PlannedWrite* writes, size_t count) override;
  IoStatus Close(FileHandle f) override;

 private:
  // A write announced and not made yet: its new bytes start at bytesAt in
  // the file's announced bytes.
  struct Announced {
    int64_t offset = 0;
    uint32_t length = 0;
    size_t bytesAt = 0;
  };
  struct OpenFile {
    std::string path;
    int64_t position = 0;
    std::vector<Announced> announced;  // in order, from `next` on
    size_t next = 0;
    ByteVector announcedBytes;
  };
  IoStatus ReadAt(FileHandle f, int64_t offset, size_t n, ByteVector* out);
  // The bytes a write replaces; when fewer than asked, *size is the file's,
  // and a read that brings fewer than the file holds there is an error.
  IoStatus ReadReplaced(FileHandle f, int64_t offset, size_t n, ByteVector* out, int64_t* size);
  // True when the write is the next one announced for the file, which it then passes.
  bool ComesAsAnnounced(OpenFile& file, const void* buf, size_t n);

  Env& base_;
  std::vector<ChangeListener*> listeners_;
  // Most calls follow one another in one file: the last one found is kept.
  OpenFile* Lookup(FileHandle f);
  std::unordered_map<FileHandle, OpenFile> files_;
  // What AnnounceWrites works in, kept from one batch to the next.
  ByteVector span_;
  std::vector<ByteVector> olds_;
  std::vector<WriteEvent> events_;
  FileHandle lastHandle_ = NO_FILE;
  OpenFile* lastFile_ = nullptr;
};

// The whole content of a host file through `env`; false when it cannot be read.
bool ReadWholeFile(Env& env, const std::string& path, ByteVector* out, IoStatus* status);
// At most the first `limit` bytes of the file.
bool ReadFileStart(Env& env, const std::string& path, size_t limit, ByteVector* out, IoStatus* status);

}  // namespace kora
