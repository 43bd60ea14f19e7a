// Paths in the journal are kept relative to the journal's own directory
// ("./USERS.DAT", "../MSGS/EMAIL.JHR"), so a journal says the same for the
// same run wherever the board lies, and still fits a board that was moved.
#pragma once

#include <string>

namespace kora {

// The path without "." components and doubled separators.
std::string NormalPath(const std::string& path);

// `hostPath` as the journal at `journalPath` keeps it: relative to the
// journal's directory when both are absolute or both relative and neither
// climbs with "..", else unchanged.
std::string PathInJournal(const std::string& journalPath, const std::string& hostPath);
// And back: a host path for what the journal keeps.
std::string PathFromJournal(const std::string& journalPath, const std::string& kept);

}  // namespace kora
