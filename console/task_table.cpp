#include "console/task_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/white_space.hpp"
#include "console/cell_text.hpp"

namespace {

const TaskTable::Row k_headerRow = {{
    {"任务ID", TaskTable::Alignment::Centre},
    {"表达式", TaskTable::Alignment::Centre},
    {"执行命令", TaskTable::Alignment::Centre},
    {"错误信息", TaskTable::Alignment::Centre},
}};

// The border characters: corners and junctions of each horizontal line, its fill, and the
// vertical edges and separators of the text lines.
struct HorizontalLine {
    char left;
    char junction;
    char right;
};
constexpr HorizontalLine k_topLine = {'.', '.', '.'};
constexpr HorizontalLine k_dividerLine = {'+', '+', '+'};
constexpr HorizontalLine k_bottomLine = {'\'', '\'', '\''};
constexpr char k_horizontalFill = '-';
constexpr std::string_view k_leftEdge = "| ";
constexpr std::string_view k_cellSeparator = " | ";
constexpr std::string_view k_rightEdge = " |";

struct MeasuredLine {
    std::string_view text;
    std::size_t width;
};

// Every row's cells cut into trimmed, measured lines, and each column's width.
struct Layout {
    struct CellLines {
        std::size_t first; // index into lines
        std::size_t count;
    };
    struct RowLines {
        std::array<CellLines, TaskTable::k_columns> cells;
        std::size_t height;
    };
    std::vector<MeasuredLine> lines;
    std::vector<RowLines> rows;
    std::array<std::size_t, TaskTable::k_columns> columnWidths{};
};

Layout layOut(const std::vector<TaskTable::Row>& rows, bool eastAsian) {
    Layout layout;
    layout.rows.reserve(rows.size());
    layout.lines.reserve(rows.size() * TaskTable::k_columns);
    for (const TaskTable::Row& row : rows) {
        Layout::RowLines rowLines{};
        for (std::size_t column = 0; column < TaskTable::k_columns; ++column) {
            const std::string_view text = row[column].text;
            Layout::CellLines& cell = rowLines.cells[column];
            cell.first = layout.lines.size();
            std::size_t start = 0;
            while (true) {
                const std::size_t feed = text.find('\n', start);
                const std::string_view line = trimWhiteSpace(
                    text.substr(start, feed == std::string_view::npos ? feed : feed - start));
                const std::size_t width = visibleWidth(line, eastAsian);
                layout.lines.push_back({line, width});
                layout.columnWidths[column] = std::max(layout.columnWidths[column], width);
                if (feed == std::string_view::npos) {
                    break;
                }
                start = feed + 1;
            }
            cell.count = layout.lines.size() - cell.first;
            rowLines.height = std::max(rowLines.height, cell.count);
        }
        layout.rows.push_back(rowLines);
    }
    return layout;
}

void appendHorizontalLine(std::string& out, const HorizontalLine& style,
                          const std::array<std::size_t, TaskTable::k_columns>& widths) {
    out.push_back(style.left);
    for (std::size_t column = 0; column < widths.size(); ++column) {
        if (column != 0) {
            out.push_back(style.junction);
        }
        out.append(widths[column] + 2, k_horizontalFill);
    }
    out.push_back(style.right);
}

// Blanks before the text of a line that is `missing` columns short of its column's width.
std::size_t blanksBefore(TaskTable::Alignment alignment, std::size_t missing) {
    switch (alignment) {
    case TaskTable::Alignment::Centre:
        return missing / 2;
    case TaskTable::Alignment::Right:
        return missing;
    }
    return 0;
}

void appendRowLines(std::string& out, const Layout& layout, std::size_t rowIndex,
                    const TaskTable::Row& row) {
    const Layout::RowLines& rowLines = layout.rows[rowIndex];
    for (std::size_t lineIndex = 0; lineIndex < rowLines.height; ++lineIndex) {
        out.push_back('\n');
        out.append(k_leftEdge);
        for (std::size_t column = 0; column < TaskTable::k_columns; ++column) {
            if (column != 0) {
                out.append(k_cellSeparator);
            }
            const Layout::CellLines& cell = rowLines.cells[column];
            // Cells shorter than the row are filled with empty lines at their bottom.
            const MeasuredLine line =
                lineIndex < cell.count ? layout.lines[cell.first + lineIndex] : MeasuredLine{{}, 0};
            const std::size_t missing = layout.columnWidths[column] - line.width;
            const std::size_t before = blanksBefore(row[column].alignment, missing);
            out.append(before, ' ');
            out.append(line.text);
            out.append(missing - before, ' ');
        }
        out.append(k_rightEdge);
    }
}

} // namespace

TaskTable::TaskTable(bool eastAsian) : m_eastAsian(eastAsian), m_rows{k_headerRow} {}

TaskTable::Row TaskTable::rowOf(const CrontabTaskList& record) {
    return {{
        {std::to_string(record.Id), Alignment::Right},
        {record.Crontab, Alignment::Centre},
        {record.Cmd, Alignment::Centre},
        {record.ErrMsg ? record.ErrMsg->message() : std::string("nil"), Alignment::Centre},
    }};
}

void TaskTable::appendRecord(const CrontabTaskList& record) {
    m_rows.push_back(rowOf(record));
}

std::string TaskTable::render() const {
    const Layout layout = layOut(m_rows, m_eastAsian);

    std::size_t lineLength = 2 + 3 * (k_columns - 1) + 2;
    for (std::size_t width : layout.columnWidths) {
        lineLength += width;
    }
    std::size_t lineCount = 3;
    for (const Layout::RowLines& rowLines : layout.rows) {
        lineCount += rowLines.height;
    }
    std::string out;
    // Cell texts wider in bytes than in columns make lines longer; the estimate only saves copies.
    out.reserve(lineCount * (lineLength + 1));

    appendHorizontalLine(out, k_topLine, layout.columnWidths);
    appendRowLines(out, layout, 0, m_rows[0]);
    out.push_back('\n');
    appendHorizontalLine(out, k_dividerLine, layout.columnWidths);
    for (std::size_t rowIndex = 1; rowIndex < m_rows.size(); ++rowIndex) {
        appendRowLines(out, layout, rowIndex, m_rows[rowIndex]);
    }
    out.push_back('\n');
    appendHorizontalLine(out, k_bottomLine, layout.columnWidths);
    return out;
}
