#include "console/task_table.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"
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

// A cell longer than this many characters (code points) is cut: one huge command would pad every
// row of the table to its width.
constexpr std::size_t k_longestCell = 1000;

// What ends a cut cell, counted among its characters.
constexpr std::string_view k_cutMark = "…";

struct MeasuredLine {
    std::string_view text;
    std::size_t width;
    bool cut = false; // the cell's last line, followed by k_cutMark
};

// The part of a cell's text that is shown: all of it, or when it is longer than k_longestCell
// characters, the first k_longestCell - 1 of them, never ending inside a control sequence.
std::string_view shownPart(std::string_view text, bool& cut) {
    cut = false;
    if (text.size() <= k_longestCell) {
        return text;
    }
    std::size_t characters = 0;
    std::size_t kept = 0; // bytes of the whole units within the first k_longestCell - 1 characters
    for (std::size_t pos = 0; pos < text.size();) {
        // A control sequence is kept whole or not at all, so that it cannot swallow the mark.
        const std::size_t sequence = controlSequenceLength(text, pos);
        const std::size_t end = pos + (sequence > 0 ? sequence : decodeUtf8(text, pos).length);
        for (; pos < end; pos += decodeUtf8(text, pos).length) {
            ++characters;
        }
        if (characters <= k_longestCell - 1) {
            kept = end;
        }
        if (characters > k_longestCell) {
            cut = true;
            return text.substr(0, kept);
        }
    }
    return text;
}

template <std::size_t N> using Widths = std::array<std::size_t, N>;

// A row as the layout reads it: its cell texts and alignments.
template <std::size_t N> struct RowView {
    std::array<std::string_view, N> texts;
    std::array<TaskTable::Alignment, N> alignments;
};

template <std::size_t N> RowView<N> viewOf(const std::array<TaskTable::Cell, N>& row) {
    RowView<N> view;
    for (std::size_t column = 0; column < N; ++column) {
        view.texts[column] = row[column].text;
        view.alignments[column] = row[column].alignment;
    }
    return view;
}

// One row's cells cut into trimmed, measured lines; kept from row to row for its storage.
template <std::size_t N> struct RowLayout {
    struct CellLines {
        std::size_t first; // index into lines
        std::size_t count;
    };
    std::vector<MeasuredLine> lines;
    std::array<CellLines, N> cells{};
    std::size_t height = 0;
};

template <std::size_t N>
void layOutRow(const RowView<N>& row, bool eastAsian, RowLayout<N>& layout) {
    layout.lines.clear();
    layout.height = 0;
    for (std::size_t column = 0; column < N; ++column) {
        bool cut = false;
        const std::string_view text = shownPart(row.texts[column], cut);
        typename RowLayout<N>::CellLines& cell = layout.cells[column];
        cell.first = layout.lines.size();
        std::size_t start = 0;
        while (true) {
            const std::size_t feed = text.find('\n', start);
            const std::string_view line = trimWhiteSpace(
                text.substr(start, feed == std::string_view::npos ? feed : feed - start));
            layout.lines.push_back({line, visibleWidth(line, eastAsian)});
            if (feed == std::string_view::npos) {
                if (cut) {
                    layout.lines.back().cut = true;
                    layout.lines.back().width += visibleWidth(k_cutMark, eastAsian);
                }
                break;
            }
            start = feed + 1;
        }
        cell.count = layout.lines.size() - cell.first;
        layout.height = std::max(layout.height, cell.count);
    }
}

template <std::size_t N> void widen(Widths<N>& widths, const RowLayout<N>& layout) {
    for (std::size_t column = 0; column < N; ++column) {
        const typename RowLayout<N>::CellLines& cell = layout.cells[column];
        for (std::size_t i = 0; i < cell.count; ++i) {
            widths[column] = std::max(widths[column], layout.lines[cell.first + i].width);
        }
    }
}

template <std::size_t N>
void appendHorizontalLine(std::string& out, const HorizontalLine& style, const Widths<N>& widths) {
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

template <std::size_t N>
void appendRowLines(std::string& out, const RowLayout<N>& layout, const RowView<N>& row,
                    const Widths<N>& widths) {
    for (std::size_t lineIndex = 0; lineIndex < layout.height; ++lineIndex) {
        out.push_back('\n');
        out.append(k_leftEdge);
        for (std::size_t column = 0; column < N; ++column) {
            if (column != 0) {
                out.append(k_cellSeparator);
            }
            const typename RowLayout<N>::CellLines& cell = layout.cells[column];
            // Cells shorter than the row are filled with empty lines at their bottom.
            const MeasuredLine line =
                lineIndex < cell.count ? layout.lines[cell.first + lineIndex] : MeasuredLine{{}, 0};
            const std::size_t missing = widths[column] - line.width;
            const std::size_t before = blanksBefore(row.alignments[column], missing);
            out.append(before, ' ');
            out.append(line.text);
            if (line.cut) {
                out.append(k_cutMark);
            }
            out.append(missing - before, ' ');
        }
        out.append(k_rightEdge);
    }
}

// The table of the header row and rowCount body rows, rowAt(i) giving body row i (an object whose
// view() stays valid while it lives), handed to emit
// in pieces of whole lines. The rows are laid out twice, once for the widths and once for the
// text, so that no more than one row is held at a time.
template <std::size_t N, typename RowAt, typename Emit>
void writeTable(const RowView<N>& header, std::size_t rowCount, const RowAt& rowAt, bool eastAsian,
                const Emit& emit) {
    RowLayout<N> layout;
    Widths<N> widths{};
    layOutRow(header, eastAsian, layout);
    widen(widths, layout);
    for (std::size_t i = 0; i < rowCount; ++i) {
        layOutRow(rowAt(i).view(), eastAsian, layout);
        widen(widths, layout);
    }
    constexpr std::size_t k_piece = 64 * 1024;
    std::string out;
    out.reserve(k_piece + 1024);
    appendHorizontalLine(out, k_topLine, widths);
    layOutRow(header, eastAsian, layout);
    appendRowLines(out, layout, header, widths);
    out.push_back('\n');
    appendHorizontalLine(out, k_dividerLine, widths);
    for (std::size_t i = 0; i < rowCount; ++i) {
        const auto row = rowAt(i);
        const RowView<N> view = row.view();
        layOutRow(view, eastAsian, layout);
        appendRowLines(out, layout, view, widths);
        if (out.size() >= k_piece) {
            emit(std::string_view(out));
            out.clear();
        }
    }
    out.push_back('\n');
    appendHorizontalLine(out, k_bottomLine, widths);
    emit(std::string_view(out));
}

// The view of a record's body row, its Id cell given as text.
RowView<TaskTable::k_columns> recordView(const CrontabTaskList& record, std::string_view id) {
    RowView<TaskTable::k_columns> view;
    view.texts = {id, record.Crontab, record.Cmd,
                  record.ErrMsg ? std::string_view(record.ErrMsg->message())
                                : std::string_view("nil")};
    view.alignments = {TaskTable::Alignment::Right, TaskTable::Alignment::Centre,
                       TaskTable::Alignment::Centre, TaskTable::Alignment::Centre};
    return view;
}

void writeShortOfMemory(const TaskTable::Sink& sink) {
    try {
        sink("\n(the rest of the table cannot be shown: not enough memory)");
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

TaskTable::TaskTable(bool eastAsian) : m_eastAsian(eastAsian), m_rows{k_headerRow} {}

TaskTable::Row TaskTable::rowOf(const CrontabTaskList& record) {
    const std::string id = std::to_string(record.Id);
    const RowView<k_columns> view = recordView(record, id);
    Row row;
    for (std::size_t i = 0; i < k_columns; ++i) {
        row[i] = {std::string(view.texts[i]), view.alignments[i]};
    }
    return row;
}

void TaskTable::appendRecord(const CrontabTaskList& record) {
    m_rows.push_back(rowOf(record));
}

std::string TaskTable::render() const {
    struct Body {
        const Row* row;
        RowView<k_columns> view() const { return viewOf(*row); }
    };
    std::string out;
    writeTable(
        viewOf(k_headerRow), m_rows.size() - 1, [&](std::size_t i) { return Body{&m_rows[i + 1]}; },
        m_eastAsian, [&](std::string_view piece) { out.append(piece); });
    return out;
}

void TaskTable::writeRecords(const std::vector<CrontabTaskList>& records, bool eastAsian,
                             const Sink& sink) {
    struct Body {
        const CrontabTaskList* record;
        std::string id;
        RowView<k_columns> view() const { return recordView(*record, id); }
    };
    // The table is a courtesy: a lack of memory while it is drawn costs its rest, not the program.
    try {
        writeTable(
            viewOf(k_headerRow), records.size(),
            [&](std::size_t i) {
                return Body{&records[i], std::to_string(records[i].Id)};
            },
            eastAsian, sink);
    } catch (const std::bad_alloc&) {
        writeShortOfMemory(sink);
    } catch (const std::length_error&) {
        writeShortOfMemory(sink);
    }
}

std::string renderWideTable(const std::vector<WideRow>& rows, bool eastAsian) {
    struct Body {
        const WideRow* row;
        RowView<k_wideColumns> view() const { return viewOf(*row); }
    };
    std::string out;
    if (rows.empty()) {
        return out;
    }
    writeTable(
        viewOf(rows.front()), rows.size() - 1, [&](std::size_t i) { return Body{&rows[i + 1]}; },
        eastAsian, [&](std::string_view piece) { out.append(piece); });
    return out;
}
