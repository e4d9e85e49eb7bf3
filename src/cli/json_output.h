// JSON that stays valid whatever bytes a name holds. A Linux file name is bytes, not text: a
// name that is not UTF-8 would make the JSON library throw, and print no JSON at all.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The object as printed (indented by 2). Each byte that is not part of valid UTF-8 is written
// as U+FFFD, so that every JSON reader takes the text.
std::string JsonOutputText(const nlohmann::ordered_json& value);

// Null for a name that is valid UTF-8; otherwise the name's bytes as lowercase hex, two digits
// each, so that the exact name can be had back from what U+FFFD stood in for.
nlohmann::ordered_json JsonBytesUnlessUtf8(const std::string& name);

// Prints the value on standard output, as JsonOutputText writes it, and flushes it: a command
// that fails prints its object too, and a script reads it before the exit status.
void PrintJson(const nlohmann::ordered_json& value);
