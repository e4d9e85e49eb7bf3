#include "cli/help_text.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "base/format_text.h"
#include "sim/sim_device_setup.h"
#include "sim/sim_fault_plan.h"

namespace {

constexpr size_t kWidth = 80;
constexpr size_t kMeaningColumn = 24;  // two spaces, the setting in 21, a space

// Fills `text` into lines that start at `column` and end by kWidth; the first line goes on from
// what `line` already holds. A word longer than a line stands alone on one.
std::string Fill(std::string line, std::string_view text, size_t column) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (line.size() > column && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(column, ' ');
        }
        if (line.size() > column) {
            line += ' ';
        }
        line += word;
        start = end + 1;
    }
    return out + line + "\n";
}

// The rows as SimSettingDoc writes them ("all", "1,2", "3"), as a heading says them.
const char* RowsHeading(std::string_view rows) {
    if (rows == "all") return "Every row:";
    if (rows == "3") return "Row 3 (block protocol):";
    return "Rows 1 and 2 (framed protocol):";
}

}  // namespace

std::string NameList(std::span<const std::string_view> names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    }
    return text;
}

std::string SimHelpText() {
    std::string text = Fill(
        "", "Simulated controllers: --device sim:row1, sim:row2 or sim:row3 is a controller of "
        "that table row that needs no hardware and is as strict as the hardware. Settings follow "
        "the row after commas; numbers are decimal, or hexadecimal with 0x, e.g.", 0);
    text +=
        "  tolvex-cli info --device sim:row3,version=0x00030105,revision=5,serial=1:2:3\n"
        "An unknown setting, or one the row does not take, is a usage error (exit status 2).\n";
    // By the rows that take them, each group in the table's own order.
    for (const char* rows : {"all", "1,2", "3"}) {
        text += std::string("\n") + RowsHeading(rows) + "\n";
        for (const SimSettingDoc& doc : SimSettingDocs()) {
            if (std::string_view(doc.rows) == rows) {
                text += Fill(FormatText("  %-21s ", doc.name), doc.meaning, kMeaningColumn);
            }
        }
    }
    text += "\n";
    text += Fill("", "STEP names one request: NAME, or NAME.N for the Nth request of that name, "
                     "counted from 1 since the controller was made, repeats included. Names on "
                     "rows 1 and 2: " + NameList(SIM_FRAMED_STEPS) + "; on row 3: " +
                     NameList(SIM_BLOCK_STEPS) + ". Faults may be given together, also several "
                     "of one kind:", 0);
    text += "  sim:row3,lost=block.3,late=commit:200,dup=info.2\n";
    return text;
}

std::string NearestName(std::string_view given, std::span<const std::string_view> names) {
    constexpr size_t kFurthest = 2;
    std::string nearest;
    size_t best = kFurthest + 1;
    for (std::string_view name : names) {
        // One row of the distance table at a time: row[j] is the distance between the part of
        // `given` seen so far and the first j bytes of `name`.
        std::vector<size_t> row(name.size() + 1);
        std::iota(row.begin(), row.end(), size_t{0});
        for (size_t i = 1; i <= given.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= name.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                                   diagonal + (given[i - 1] == name[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row.back() < best) {
            best = row.back();
            nearest = name;
        }
    }
    return nearest;
}
