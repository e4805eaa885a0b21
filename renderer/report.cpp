/*
 * Prints text tables about a module: its identity fields, parameter rows, program names and the
 * factory presets. Every table goes through printTable, which pads each column to its widest cell.
 * readParameters collects each parameter's value and trimmed texts from the effect for
 * printParameters. printPrograms reads names from a separate instance that it creates, because
 * selecting a program changes that instance's parameters.
 */
#include "renderer/report.h"

#include <algorithm>
#include <cstdio>

#include "flanger/presets.h"
#include "renderer/parameters.h"

namespace tfrender {
namespace {

// Left-aligned columns, two spaces apart; the last column is not padded.
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // Grows to the longest row, so rows of different lengths share the same column widths.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pad is the column width minus the cell, plus two: with a width of 10, "module" (6) gets 6
      // spaces. The last cell gets no pad, so lines carry no trailing spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out << line << '\n';
  }
}

// Prints the decimal value followed by the names of the set bits; a value with only the editor and
// replacing bits set prints as its number followed by "(has editor, can replacing)".
std::string flagNames(int32_t flags) {
  static const struct {
    int32_t bit;
    const char* name;
  } kFlags[] = {{effFlagsHasEditor, "has editor"},
                {effFlagsHasClip, "has clip"},
                {effFlagsHasVu, "has VU"},
                {effFlagsCanMono, "can mono"},
                {effFlagsCanReplacing, "can replacing"},
                {effFlagsProgramChunks, "program chunks"}};
  std::string names;
  int32_t known = 0;
  for (const auto& flag : kFlags) {
    // known gathers every listed bit, so any bit outside the list is reported once, as "other
    // bits".
    known |= flag.bit;
    if ((flags & flag.bit) != 0) names += (names.empty() ? "" : ", ") + std::string(flag.name);
  }
  if ((flags & ~known) != 0) names += (names.empty() ? "" : ", ") + std::string("other bits");
  // A value of zero prints as "0" alone.
  return std::to_string(flags) + (names.empty() ? "" : " (" + names + ")");
}

}  // namespace

std::string fourCharText(int32_t code) {
  std::string text;
  // The most significant byte comes first, so the text reads as the code is usually written.
  for (int shift = 24; shift >= 0; shift -= 8) {
    // Shifting the unsigned value keeps sign extension out of the extracted byte.
    const auto c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFFu);
    // A byte at or above 0x80 fails the range test whether char is signed (it is negative) or
    // unsigned (it is at least 0x7F), so it becomes '?'.
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

std::vector<std::string> parameterNames(tfhost::Effect& effect) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < effect.record()->numParams; ++i)
    names.push_back(effect.paramName(i));
  return names;
}

std::vector<ParameterRow> readParameters(tfhost::Effect& effect) {
  std::vector<ParameterRow> rows;
  for (int32_t i = 0; i < effect.record()->numParams; ++i) {
    // The value is the raw float from getParameter, while the three text fields are trimmed.
    rows.push_back({i, trimmed(effect.paramName(i)), trimmed(effect.paramDisplay(i)),
                    trimmed(effect.paramLabel(i)), effect.getParameter(i)});
  }
  return rows;
}

void printIdentity(std::ostream& out, const tfhost::Module& module, const tfhost::Effect& effect) {
  const AEffect& record = *effect.record();
  char id[64];
  // Shows the ID twice, as text and as eight hex digits.
  std::snprintf(id, sizeof id, "'%s' (0x%08x)", fourCharText(record.uniqueID).c_str(),
                static_cast<unsigned>(record.uniqueID));
  printTable(out, {{"module", module.path()},
                   {"entry", module.entryName()},
                   {"unique ID", id},
                   {"version", std::to_string(record.version)},
                   {"inputs", std::to_string(record.numInputs)},
                   {"outputs", std::to_string(record.numOutputs)},
                   {"flags", flagNames(record.flags)},
                   {"programs", std::to_string(record.numPrograms)},
                   {"parameters", std::to_string(record.numParams)}});
}

void printParameters(std::ostream& out, const std::vector<ParameterRow>& rows) {
  std::vector<std::vector<std::string>> table{{"index", "name", "value", "display", "label"}};
  for (const ParameterRow& row : rows) {
    char value[32];
    // Six decimal places, so nearby values still show as different.
    std::snprintf(value, sizeof value, "%.6f", static_cast<double>(row.value));
    table.push_back({std::to_string(row.index), row.name, value, row.display, row.label});
  }
  printTable(out, table);
}

void printPrograms(std::ostream& out, const tfhost::Module& module) {
  // A fresh instance, released by unique_ptr when the function returns, so the caller's effect
  // keeps its program and parameters.
  const std::unique_ptr<tfhost::Effect> probe = module.instantiate();
  probe->open();
  std::vector<std::vector<std::string>> table{{"program", "name"}};
  for (int32_t program = 0; program < probe->record()->numPrograms; ++program) {
    // The name is read only after the program is selected, since programName reports the current
    // program.
    probe->setProgram(program);
    table.push_back({std::to_string(program), probe->programName()});
  }
  printTable(out, table);
}

void printPresets(std::ostream& out) {
  std::vector<std::vector<std::string>> table{{"preset", "name", "settings"}};
  for (const params::Preset& preset : params::kPresets) {
    char settings[160];
    // Output longer than 160 bytes is cut short by snprintf. "%+g" always shows a sign (3 prints
    // as "+3"), and one note is written without the plural s.
    std::snprintf(settings, sizeof settings,
                  "%g BPM, %u note%s, %s, send %g %%, depth %g %%, mod amt %g %%, stereo %g %%, "
                  "boost %+g dB",
                  preset.bpm, static_cast<unsigned>(preset.notes), preset.notes == 1 ? "" : "s",
                  params::kShapeSymbols[static_cast<std::size_t>(preset.shape)], preset.send,
                  preset.depth, preset.modAmount, preset.stereo, preset.boostDb);
    table.push_back({preset.symbol, preset.label, settings});
  }
  printTable(out, table);
}

}  // namespace tfrender
