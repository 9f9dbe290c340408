// The usage vudor1 prints, made from its tables of commands and options.
#pragma once

#include <string>

#include "tools/vudor1/report.h"

namespace cli {

// Usage of every command and option; of one command (its word) when topic is not empty.
std::string HelpText(const std::string& topic);

// Prints the usage of topic (every command when empty), as text or as one JSON object.
void Help(const std::string& topic, bool json, const Origin& origin);

}  // namespace cli
