#include <algorithm>
#include <utility>

#include "host_program/query/entry_query.h"
#include "host_program/text/display_width.h"
#include "host_program/text/terminal_text.h"

namespace loophost {
namespace {

constexpr std::size_t kGap = 2;  // spaces between columns

// Names and messages are peer text, and a table goes to a terminal.
std::vector<std::string> Shown(EntryRow&& row) {
  std::vector<std::string> shown;
  shown.reserve(row.size());
  for (EntryField& field : row) {
    std::string& text = field.shown.empty() ? field.text : field.shown;
    // A number is this program's own text: nothing to escape.
    shown.push_back(field.kind == EntryField::Kind::kNumber ? std::move(text)
                                                            : TerminalText(std::move(text)));
  }
  return shown;
}

class TableLayout {
 public:
  explicit TableLayout(const std::vector<std::string>& columns) {
    for (const std::string& column : columns) widths_.push_back(DisplayWidth(column));
  }

  void Fit(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size() && i < widths_.size(); ++i)
      widths_[i] = std::max(widths_[i], DisplayWidth(fields[i]));
    line_width_ = 0;
    for (const std::size_t width : widths_) line_width_ += width + kGap;
  }

  std::string Line(const std::vector<std::string>& fields) const {
    std::string line;
    line.reserve(line_width_);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      line += fields[i];
      if (i + 1 == fields.size()) break;
      const std::size_t width = i < widths_.size() ? widths_[i] : 0;
      const std::size_t shown = DisplayWidth(fields[i]);
      line.append(shown > width ? kGap : width + kGap - shown, ' ');
    }
    return line;
  }

 private:
  std::vector<std::size_t> widths_;
  std::size_t line_width_ = 0;  // a line's usual length, to reserve
};

std::string LastLine(std::size_t rows, const std::string& noun) {
  return "(" + std::to_string(rows) + " " + noun + ")";
}

}  // namespace

std::vector<std::string> TableLines(const EntryTable& table, const std::string& noun) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(table.rows.size());
  TableLayout layout(table.columns);
  for (const EntryRow& row : table.rows) {
    rows.push_back(Shown(EntryRow(row)));
    layout.Fit(rows.back());
  }
  std::vector<std::string> lines = {layout.Line(table.columns)};
  for (const auto& row : rows) lines.push_back(layout.Line(row));
  lines.push_back(LastLine(table.rows.size(), noun));
  return lines;
}

int WriteTable(LineOutput& out, const EntrySource& source, std::size_t look_ahead) {
  TableLayout layout(source.columns);
  std::vector<std::vector<std::string>> ahead;
  std::size_t rows = 0;
  bool laid_out = false;
  const auto lay_out = [&] {
    out.Write(layout.Line(source.columns));
    for (const auto& row : ahead) out.Write(layout.Line(row));
    std::vector<std::vector<std::string>>().swap(ahead);
    laid_out = true;
  };
  source.rows([&](EntryRow&& row) {
    ++rows;
    std::vector<std::string> shown = Shown(std::move(row));
    if (laid_out) {
      out.Write(layout.Line(shown));
      return;
    }
    layout.Fit(shown);
    ahead.push_back(std::move(shown));
    if (ahead.size() >= look_ahead) lay_out();
  });
  if (!laid_out) lay_out();
  out.Write(LastLine(rows, source.noun));
  return FinishLines(out, rows + 2, "table");
}

}  // namespace loophost
