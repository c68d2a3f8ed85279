#include "console/task_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/unicode_classes.hpp"
#include "core/utf8.hpp"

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

// Unicode White_Space, trimmed from both ends of every cell line.
constexpr CodePointRange k_whiteSpaceRanges[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

bool isWhiteSpace(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint == 0x20 || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    return inRanges(k_whiteSpaceRanges, codePoint);
}

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::string_view trimWhiteSpace(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size()) {
        const DecodedCodePoint decoded = decodeUtf8(line, begin);
        if (!isWhiteSpace(decoded.codePoint)) {
            break;
        }
        begin += decoded.length;
    }
    // Walking back from the end finds the same code points as decoding forward: every byte that
    // is not a continuation byte starts a code point, valid or not.
    std::size_t end = line.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && isContinuationByte(line[start])) {
            --start;
        }
        const DecodedCodePoint decoded = decodeUtf8(line, start);
        if (start + decoded.length != end || !isWhiteSpace(decoded.codePoint)) {
            break;
        }
        end = start;
    }
    return line.substr(begin, end - begin);
}

bool inByteRange(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
    if (pos >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

// Length in bytes of the terminal control sequence that starts at text[pos], 0 when none does:
// ESC "[" or U+009B, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
// 0x40-0x7E. The three byte classes do not overlap, so scanning greedily finds the sequence.
std::size_t controlSequenceLength(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (!rest.starts_with("\x1B[") && !rest.starts_with("\xC2\x9B")) {
        return 0;
    }
    std::size_t end = pos + 2;
    while (inByteRange(text, end, 0x30, 0x3F)) {
        ++end;
    }
    while (inByteRange(text, end, 0x20, 0x2F)) {
        ++end;
    }
    return inByteRange(text, end, 0x40, 0x7E) ? end + 1 - pos : 0;
}

// Display width of a line once its control sequences are taken out.
std::size_t measuredWidth(std::string_view line, bool eastAsian) {
    if (line.find('\x1B') == std::string_view::npos &&
        line.find("\xC2\x9B") == std::string_view::npos) {
        return displayWidth(line, eastAsian);
    }
    std::string visible;
    visible.reserve(line.size());
    for (std::size_t pos = 0; pos < line.size();) {
        // Sequences only start at code point boundaries, as the decoder walks them.
        if (const std::size_t length = controlSequenceLength(line, pos); length != 0) {
            pos += length;
            continue;
        }
        const std::size_t length = decodeUtf8(line, pos).length;
        visible.append(line.substr(pos, length));
        pos += length;
    }
    return displayWidth(visible, eastAsian);
}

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
                const std::size_t width = measuredWidth(line, eastAsian);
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
    case TaskTable::Alignment::Left:
        return 0;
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

void TaskTable::appendRow(Row row) {
    m_rows.push_back(std::move(row));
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
