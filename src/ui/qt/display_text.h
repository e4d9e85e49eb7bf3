// The logic's texts in the forms Qt widgets take.
#pragma once

#include <QString>
#include <string>

// A text of the string table for a label or message box: UTF-8, with the table's "\r\n" line
// breaks as the "\n" that Qt's text layout breaks at (a lone '\r' would show as a glyph).
QString ToDisplayText(const std::string& text);

// A file dialog filter in the logic's form, pairs of "label|pattern" ended by "||", in the form
// QFileDialog takes: "label (pattern)" entries joined by ";;", with the patterns of one entry
// separated by spaces instead of ';'. A label that already ends with its pattern in parentheses,
// as "File type(*.dat)" does, is taken as it stands, since QFileDialog reads the pattern from
// those parentheses. An empty or malformed filter gives "" (every file is shown).
QString ToQtFileFilter(const std::string& filter);
