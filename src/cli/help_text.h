// The help that CLI11 does not make for tolvex-cli: the page of the simulated controllers'
// settings (tolvex-cli help sim), and the nearest name to a mistyped command or help topic.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Every setting SimSettingDocs() has, grouped by the rows that take it, with the request steps
// the fault settings aim at; lines of at most 80 columns where a word allows it.
std::string SimHelpText();

// The name of `names` nearest to `given` in edit distance (each insertion, deletion or
// substitution of a byte counts 1), when that distance is 2 or less; the first such name on a
// tie. Empty when none is that near: a name further off is a guess, not a correction.
std::string NearestName(std::string_view given, std::span<const std::string_view> names);

// "a, b and c": the names joined for a sentence.
std::string NameList(std::span<const std::string_view> names);
