// What "kora --help" and "kora --version" print. Only a first argument asks;
// anywhere else the words are rule file names or switches like any other.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kora {

// "KORA <version>" and a line break.
std::string VersionText();
// The command line, the switches, the environment and the exit codes.
std::string HelpText();

// The text to print for `args` (the arguments after the program name), or
// nothing when the run is an ordinary one.
std::optional<std::string> InformationRequest(const std::vector<std::string>& args);

}  // namespace kora
