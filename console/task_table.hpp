// The bordered table of task records printed at start: a header row and one body row per record,
// its columns aligned by display width. Drawn with ASCII characters; cells may hold any text.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_record.hpp"
#include "console/display_width.hpp"

class TaskTable {
  public:
    enum class Alignment { Centre, Right };

    struct Cell {
        std::string text;
        Alignment alignment = Alignment::Centre;
    };

    static constexpr std::size_t k_columns = 4;
    using Row = std::array<Cell, k_columns>;

    // A table with the header row only; cell widths are measured in the given East Asian mode.
    explicit TaskTable(bool eastAsian);

    // The body row of a record: Id right-aligned, then Crontab, Cmd and the error message or
    // "nil", centred.
    static Row rowOf(const CrontabTaskList& record);

    // Appends the body row of one record below the rows already there. The caller holds
    // taskRecordsLock while it reads the record.
    void appendRecord(const CrontabTaskList& record);

    // The whole table, its lines joined by line feeds, without a line feed after the last line.
    // Terminal control sequences in cells are printed but take no width; cells longer than 1000
    // characters are cut, ending in "…". Does not change the table.
    std::string render() const;

    // Receives the text of a table in pieces that end at the end of a line.
    using Sink = std::function<void(std::string_view piece)>;

    // Writes the table of these records to sink: the text render gives once they are appended.
    // It holds neither the rows nor the text, so a table of many records costs little memory.
    // Cells longer than 1000 characters are cut, ending in "…". Short of memory, the rest of the
    // table is replaced by a line that says so; nothing is thrown. The caller holds
    // taskRecordsLock.
    static void writeRecords(const std::vector<CrontabTaskList>& records, bool eastAsian,
                             const Sink& sink);

  private:
    bool m_eastAsian;
    std::vector<Row> m_rows; // the header row first
};

// A table of ten columns drawn by the same rules: the status of each entry.
inline constexpr std::size_t k_wideColumns = 10;
using WideRow = std::array<TaskTable::Cell, k_wideColumns>;

// The whole table of rows, the header row first, as TaskTable::render draws it (long cells cut).
std::string renderWideTable(const std::vector<WideRow>& rows, bool eastAsian);
