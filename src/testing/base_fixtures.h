// Test helpers: JAM and Squish bases built byte by byte, without the
// program's own base code, so a test can compare every byte afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_files.h"
#include "util/bytes.h"

namespace kora::basefixtures {

using testfiles::Bytes;
using testfiles::ReadFile;
using testfiles::WriteFile;

inline void AppendU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32(Bytes& b, uint32_t v) {
  AppendU16(b, static_cast<uint16_t>(v));
  AppendU16(b, static_cast<uint16_t>(v >> 16));
}
// `n` bytes counting up from `first`, so a moved or lost byte shows.
inline void AppendPattern(Bytes& b, size_t n, uint8_t first) {
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
}

struct JamSubfield {
  JamSubfield(uint16_t loId, std::string data, uint16_t hiId = 0,
              std::optional<uint32_t> datLen = std::nullopt)
      : loId(loId), data(std::move(data)), hiId(hiId), datLen(datLen) {}
  uint16_t loId;
  std::string data;
  uint16_t hiId;
  std::optional<uint32_t> datLen;  // the stored datLen, when it is not data's length
};

// A JAM base: header block (modCounter 7, activeMsgs 3, reserved bytes a
// pattern), message headers with their subfields, index records.
struct JamFixture {
  Bytes jhr, jdx;

  JamFixture() {
    jhr = {0x4A, 0x41, 0x4D, 0x00};
    AppendU32(jhr, 0x11223344);  // dateCreated
    AppendU32(jhr, 7);           // modCounter
    AppendU32(jhr, 3);           // activeMsgs
    AppendU32(jhr, 0xFFFFFFFF);  // passwordCrc
    AppendU32(jhr, 1);           // baseMsgNum
    AppendPattern(jhr, 1000, 0x10);
  }

  // Appends a header and its subfields to P.JHR and an index record for it;
  // returns the header's offset.
  uint32_t AddMessage(uint32_t attribute, const std::vector<JamSubfield>& subfields,
                      std::optional<uint32_t> subfieldLen = std::nullopt) {
    Bytes subs;
    for (const JamSubfield& s : subfields) {
      AppendU16(subs, s.loId);
      AppendU16(subs, s.hiId);
      AppendU32(subs, s.datLen.value_or(static_cast<uint32_t>(s.data.size())));
      subs.insert(subs.end(), s.data.begin(), s.data.end());
    }
    uint32_t at = static_cast<uint32_t>(jhr.size());
    jhr.insert(jhr.end(), {0x4A, 0x41, 0x4D, 0x00});
    AppendU16(jhr, 1);  // revision
    AppendU16(jhr, 0);
    AppendU32(jhr, subfieldLen.value_or(static_cast<uint32_t>(subs.size())));
    AppendPattern(jhr, 40, 0x80);
    AppendU32(jhr, attribute);
    AppendPattern(jhr, 20, 0xC0);
    jhr.insert(jhr.end(), subs.begin(), subs.end());
    AddIndex(at);
    return at;
  }

  void AddIndex(uint32_t hdrOffset) {
    AppendU32(jdx, 0xCAFE0000u + static_cast<uint32_t>(jdx.size()));  // toCrc
    AppendU32(jdx, hdrOffset);
  }

  void Write(const std::string& base) const {
    WriteFile(base + ".JHR", jhr);
    WriteFile(base + ".JDX", jdx);
    WriteFile(base + ".JLR", Bytes(16, 0x5A));
    WriteFile(base + ".JDT", Bytes{'t', 'e', 'x', 't'});
  }
};

// A 36-byte name field: the name, then zero bytes.
inline Bytes NameField(const std::string& name) {
  Bytes b(name.begin(), name.end());
  b.resize(36, 0);
  return b;
}

// A Squish base: a 256-byte base header (len and szSqhdr as given, the other
// bytes a pattern), then frames of szSqhdr header bytes, a 238-byte message
// header and a short text.
struct SquishFixture {
  Bytes sqd, sqi;
  uint16_t szSqhdr;

  explicit SquishFixture(uint16_t szSqhdr = 28, uint16_t len = 256) : szSqhdr(szSqhdr) {
    AppendU16(sqd, len);
    AppendPattern(sqd, 128, 0x02);
    AppendU16(sqd, szSqhdr);  // at 130
    AppendPattern(sqd, 124, 0x90);
  }

  // Returns the frame's offset; adds an index record pointing at it.
  uint32_t AddMessage(const Bytes& from, const Bytes& to, uint32_t id = 0xAFAE4453u,
                      uint16_t frameType = 0) {
    uint32_t ofs = static_cast<uint32_t>(sqd.size());
    Bytes frame;
    AppendU32(frame, id);
    AppendPattern(frame, 20, 0x40);  // links and lengths
    AppendU16(frame, frameType);
    AppendU16(frame, 0x6B6A);
    AppendPattern(frame, 12, 0x70);  // what a frame header longer than 28 bytes holds
    frame.resize(szSqhdr);
    sqd.insert(sqd.end(), frame.begin(), frame.end());
    AppendU32(sqd, 0x00000101);  // attribute
    sqd.insert(sqd.end(), from.begin(), from.end());
    sqd.insert(sqd.end(), to.begin(), to.end());
    AppendPattern(sqd, 162, 0xA0);
    sqd.insert(sqd.end(), {'h', 'e', 'l', 'l', 'o'});
    AddIndex(ofs);
    return ofs;
  }

  void AddIndex(uint32_t ofs, uint32_t umsgid = 1, uint32_t hash = 0x12345678) {
    AppendU32(sqi, ofs);
    AppendU32(sqi, umsgid);
    AppendU32(sqi, hash);
  }

  void Write(const std::string& base) const {
    WriteFile(base + ".SQD", sqd);
    WriteFile(base + ".SQI", sqi);
    WriteFile(base + ".SQL", Bytes(8, 0x33));
  }
};

}  // namespace kora::basefixtures
