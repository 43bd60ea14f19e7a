// Test helpers for the board's files: raw fixture bytes written and read on
// the host without the program's own record code, and a configuration
// pointing at a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/system_config.h"
#include "testing/test_env.h"
#include "util/bytes.h"

namespace kora::testfiles {

using Bytes = std::vector<uint8_t>;

inline void WriteFile(const std::string& path, const Bytes& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A message base's file: `stem` + `ext` (".JHR") when that is there, else
// with the extension in lower case, as the program names the files it makes.
inline std::string BaseFileOnHost(const std::string& stem, std::string ext) {
  if (std::filesystem::exists(stem + ext)) return stem + ext;
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return stem + ext;
}

// The same for bytes held in a string; WriteText makes missing directories.
inline void WriteText(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `records` records of `size` bytes, record i filled with the byte i + 1.
inline Bytes NumberedRecords(uint32_t size, int records) {
  Bytes bytes;
  for (int i = 0; i < records; ++i) bytes.insert(bytes.end(), size, static_cast<uint8_t>(i + 1));
  return bytes;
}

// Stores a length-prefixed text at `offset`.
inline void PutText(uint8_t* record, size_t offset, const std::string& text) {
  record[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) record[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// A configuration whose dataPath is `dataPath` exactly as given; host paths
// in it lead where they say (HostRootBoardDrives).
inline SystemConfig ConfigWithDataPath(const std::string& dataPath) {
  SystemConfig config;
  config.drives = HostRootBoardDrives();
  PutText(config.bytes.data(), 2, dataPath);
  return config;
}

}  // namespace kora::testfiles
