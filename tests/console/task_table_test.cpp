/*
 * Draws records as text tables and compares them with tables written out in full, or checks single
 * lines and measures where the table is too large to spell out. The helpers accepted and rejected
 * build the records, and renderRecords appends them to a TaskTable and renders it.
 * TaskTable::writeRecords, which hands out the same table in pieces, is compared with that result.
 * Widths are counted in console columns, not bytes.
 */
#include "console/task_table.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Puts a line feed between lines and none after the last, as render() does. The first line must
// not be empty, or the second would follow it without a break.
std::string joinLines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) {
        if (!out.empty()) {
            out.push_back('\n');
        }
        out += line;
    }
    return out;
}

// An absent error is drawn as "nil". The record stores the command before the expression, the
// reverse of these parameters; both are strings, so a swap would still compile.
CrontabTaskList accepted(TaskId id, std::string crontab, std::string cmd) {
    return {id, std::move(cmd), std::move(crontab), std::nullopt};
}

CrontabTaskList rejected(std::string crontab, std::string cmd, std::string message) {
    return {0, std::move(cmd), std::move(crontab), Error(std::move(message))};
}

// A column is as wide as its widest cell, title included, so each record can change the layout of
// the whole table.
std::string renderRecords(const std::vector<CrontabTaskList>& records, bool eastAsian = false) {
    TaskTable table(eastAsian);
    for (const CrontabTaskList& record : records) {
        table.appendRecord(record);
    }
    return table.render();
}

} // namespace

// IDs are set to the right and the other columns are centred, with an odd blank going to the
// right: "dir" in a column 10 wide leaves 7 blanks, 3 before and 4 after, besides one blank of
// margin on each side.
TEST(TaskTable, RendersOneAcceptedAndOneRejectedRecord) {
    const std::string expected = joinLines({
        ".--------.-------------.------------.-------------------.",
        "| 任务ID |   表达式    |  执行命令  |     错误信息      |",
        "+--------+-------------+------------+-------------------+",
        "|      1 | */5 * * * * | echo hello |        nil        |",
        "|      0 |             |    dir     | empty spec string |",
        "'--------'-------------'------------'-------------------'",
    });
    EXPECT_EQ(renderRecords({accepted(1, "*/5 * * * *", "echo hello"),
                             rejected("", "dir", "empty spec string")}),
              expected);
}

// The titles alone set the widths here: an ideograph takes two columns, so the four titles need 6,
// 6, 8 and 8, plus 2 each for margins.
TEST(TaskTable, RendersTheHeaderAloneWithoutRecords) {
    const std::string expected = joinLines({
        ".--------.--------.----------.----------.",
        "| 任务ID | 表达式 | 执行命令 | 错误信息 |",
        "+--------+--------+----------+----------+",
        "'--------'--------'----------'----------'",
    });
    EXPECT_EQ(renderRecords({}), expected);
}

TEST(TaskTable, LaysOutCellLinesAndControlSequences) {
    struct Case {
        const char* what;
        CrontabTaskList record;
        std::string expected;
    };
    // The padding follows from the visible text. "abcdefg" with the unfinished sequence counts 7 +
    // 3 = 10, since only the escape character has no width. "echo" with the two truncated bytes
    // counts 4 + 2 = 6, so the title's 8 columns leave one blank on each side of it.
    const Case cases[] = {
        {"two-line command", accepted(1, "* * * * *", "echo a\necho bb"),
         joinLines({
             ".--------.-----------.----------.----------.",
             "| 任务ID |  表达式   | 执行命令 | 错误信息 |",
             "+--------+-----------+----------+----------+",
             "|      1 | * * * * * |  echo a  |   nil    |",
             "|        |           | echo bb  |          |",
             "'--------'-----------'----------'----------'",
         })},
        {"wide lines with Windows line ends, the wider line sets the width",
         accepted(2, "@daily", "备份\r\n清理日志文件"),
         joinLines({
             ".--------.--------.--------------.----------.",
             "| 任务ID | 表达式 |   执行命令   | 错误信息 |",
             "+--------+--------+--------------+----------+",
             "|      2 | @daily |     备份     |   nil    |",
             "|        |        | 清理日志文件 |          |",
             "'--------'--------'--------------'----------'",
         })},
        {"leading and trailing blanks are trimmed, inner blanks stay",
         accepted(3, " \t@hourly\u3000", "\u00A0  echo   a  b \t"),
         joinLines({
             ".--------.---------.-------------.----------.",
             "| 任务ID | 表达式  |  执行命令   | 错误信息 |",
             "+--------+---------+-------------+----------+",
             "|      3 | @hourly | echo   a  b |   nil    |",
             "'--------'---------'-------------'----------'",
         })},
        {"a final line feed gives a blank second line", accepted(4, "@hourly", "echo x\n"),
         joinLines({
             ".--------.---------.----------.----------.",
             "| 任务ID | 表达式  | 执行命令 | 错误信息 |",
             "+--------+---------+----------+----------+",
             "|      4 | @hourly |  echo x  |   nil    |",
             "|        |         |          |          |",
             "'--------'---------'----------'----------'",
         })},
        {"colour sequences are printed but not counted",
         rejected("\x1B[1;31m*/10 * * * *\x1B[0m", "ls",
                  "\xC2\x9B"
                  "4munknown field\xC2\x9B"
                  "24m"),
         joinLines({
             ".--------.--------------.----------.---------------.",
             "| 任务ID |    表达式    | 执行命令 |   错误信息    |",
             "+--------+--------------+----------+---------------+",
             "|      0 | \x1B[1;31m*/10 * * * *\x1B[0m |    ls    | \xC2\x9B"
             "4munknown field\xC2\x9B"
             "24m |",
             "'--------'--------------'----------'---------------'",
         })},
        {"an unfinished sequence counts its visible characters",
         accepted(5, "@daily", "abcdefg\x1B[12"),
         joinLines({
             ".--------.--------.------------.----------.",
             "| 任务ID | 表达式 |  执行命令  | 错误信息 |",
             "+--------+--------+------------+----------+",
             "|      5 | @daily | abcdefg\x1B[12 |   nil    |",
             "'--------'--------'------------'----------'",
         })},
        {"a tab counts zero columns", accepted(6, "@daily", "echo\ta"),
         joinLines({
             ".--------.--------.----------.----------.",
             "| 任务ID | 表达式 | 执行命令 | 错误信息 |",
             "+--------+--------+----------+----------+",
             "|      6 | @daily |  echo\ta   |   nil    |",
             "'--------'--------'----------'----------'",
         })},
        {"an invalid byte counts one column and is printed as it is",
         accepted(7, "@daily", "echo \xFF\xFF\xFF\xFF"),
         joinLines({
             ".--------.--------.-----------.----------.",
             "| 任务ID | 表达式 | 执行命令  | 错误信息 |",
             "+--------+--------+-----------+----------+",
             "|      7 | @daily | echo \xFF\xFF\xFF\xFF |   nil    |",
             "'--------'--------'-----------'----------'",
         })},
        {"a truncated ideographic space at the end is not white space",
         accepted(8, "@daily", "echo\xE3\x80"),
         joinLines({
             ".--------.--------.----------.----------.",
             "| 任务ID | 表达式 | 执行命令 | 错误信息 |",
             "+--------+--------+----------+----------+",
             "|      8 | @daily |  echo\xE3\x80  |   nil    |",
             "'--------'--------'----------'----------'",
         })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderRecords({c.record}), c.expected) << c.what;
    }
}

TEST(TaskTable, EastAsianModeWidensAmbiguousColumnsOnly) {
    // The four symbols after "echo " are ambiguous: they count one column each in normal mode, 5 +
    // 4 = 9, and two in East Asian mode, 5 + 8 = 13. The other columns must not change.
    const std::vector<CrontabTaskList> records = {
        accepted(12, "@daily", "echo \u2460\u2461\u2462\u00D7")};
    EXPECT_EQ(renderRecords(records, false), joinLines({
                                                 ".--------.--------.-----------.----------.",
                                                 "| 任务ID | 表达式 | 执行命令  | 错误信息 |",
                                                 "+--------+--------+-----------+----------+",
                                                 "|     12 | @daily | echo ①②③× |   nil    |",
                                                 "'--------'--------'-----------'----------'",
                                             }));
    EXPECT_EQ(renderRecords(records, true), joinLines({
                                                ".--------.--------.---------------.----------.",
                                                "| 任务ID | 表达式 |   执行命令    | 错误信息 |",
                                                "+--------+--------+---------------+----------+",
                                                "|     12 | @daily | echo ①②③× |   nil    |",
                                                "'--------'--------'---------------'----------'",
                                            }));
}

TEST(TaskTable, WritesRecordsAsRenderDrawsThem) {
    // Enough records for several pieces, with lines of several cells, wide characters, control
    // sequences and errors; each piece ends at the end of a line.
    std::vector<CrontabTaskList> records;
    // The order of the conditions decides overlaps: 38 fits both remainders and becomes a rejected
    // record. The circled digit in the last kind of record is ambiguous, so the command column is
    // 11 wide in normal mode and 12 in East Asian mode.
    for (int i = 0; i < 3000; ++i) {
        if (i % 7 == 3) {
            records.push_back(rejected("0 0 25 * *", "echo " + std::to_string(i),
                                       "end of range (25) above maximum (23): 25"));
        } else if (i % 11 == 5) {
            records.push_back(
                accepted(i, "*/5 * * * *", "任务 " + std::to_string(i) + "\n  第二行"));
        } else {
            records.push_back(
                accepted(i, "@every 30s", "\x1b[31mecho\x1b[0m ① " + std::to_string(i)));
        }
    }
    for (const bool eastAsian : {false, true}) {
        std::string written;
        std::size_t pieces = 0;
        // An ASSERT that fails in this lambda leaves only the lambda, so writeRecords goes on and
        // the checks after it still run.
        TaskTable::writeRecords(records, eastAsian, [&](std::string_view piece) {
            ASSERT_FALSE(piece.empty());
            ASSERT_NE(piece.back(), '\n');
            written += piece;
            // Pieces after the first bring the line feed that parts them from the text before. The
            // piece is already appended, so its first character sits at written.size() -
            // piece.size().
            if (pieces++ != 0) {
                ASSERT_EQ(written[written.size() - piece.size()], '\n');
            }
        });
        // A single piece would leave the joins untested.
        EXPECT_GT(pieces, 1u);
        EXPECT_EQ(written, renderRecords(records, eastAsian));
    }
    std::string empty;
    TaskTable::writeRecords({}, false, [&](std::string_view piece) { empty += piece; });
    EXPECT_EQ(empty, renderRecords({}));
}

namespace {

// The n-th line of a text, without its line feed.
std::string lineOf(const std::string& text, std::size_t n) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // n must be below the number of lines: a failed search gives npos, and npos + 1 is 0, back
        // at the start.
        start = text.find('\n', start) + 1;
    }
    // On the last line the search gives npos, and the huge count makes substr take all that is
    // left.
    return text.substr(start, text.find('\n', start) - start);
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

} // namespace

TEST(TaskTable, CutsCellsLongerThanAThousandCharacters) {
    struct Case {
        const char* what;
        std::string cmd;
        std::string shown;  // the command's first line in the table, blanks around it left out
        std::size_t width;  // of the command column
        std::size_t height; // of the row
    };
    // Five characters and no width, which the two cases with a sequence rely on.
    const std::string escape = "\x1b[31m";
    const Case cases[] = {
        {"a thousand characters stay", repeated("x", 1000), repeated("x", 1000), 1000, 1},
        {"one more is cut", repeated("x", 1001), repeated("x", 999) + "…", 1000, 1},
        {"wide characters count one each", repeated("中", 1500), repeated("中", 999) + "…", 1999,
         1},
        {"a control sequence across the cut goes whole",
         repeated("a", 995) + escape + repeated("b", 10), repeated("a", 995) + "…", 996, 1},
        {"a control sequence before the cut stays, without width", escape + repeated("b", 1000),
         escape + repeated("b", 994) + "…", 995, 1},
        {"lines after the cut go", repeated("a\n", 600), "a", 8, 500},
        {"a huge command", repeated("echo 1234567;", 50000 / 13),
         repeated("echo 1234567;", 76) + "echo 123456…", 1000, 1},
    };
    for (const Case& c : cases) {
        const std::string table = renderRecords({accepted(1, "@hourly", c.cmd)});
        const std::string top = lineOf(table, 0);
        // The top line: ".", then the columns' fills joined by ".": the command column is the
        // third.
        std::size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            start = top.find('.', start) + 1;
        }
        const std::size_t fill = top.find('.', start) - start;
        // One blank of margin on each side adds 2 to the column's width.
        EXPECT_EQ(fill, c.width + 2) << c.what;
        const std::string row = lineOf(table, 3);
        EXPECT_NE(row.find(" " + c.shown + " "), std::string::npos) << c.what;
        std::size_t lines = 0;
        for (const char ch : table) {
            lines += ch == '\n' ? 1 : 0;
        }
        // Line feeds are one fewer than lines, and 4 lines are not part of the row: top, titles,
        // rule and bottom.
        EXPECT_EQ(lines + 1, 4 + c.height) << c.what;
    }
}

TEST(TaskTable, ShortOfMemoryWritesTheRestAsALine) {
    std::vector<CrontabTaskList> records;
    for (int i = 0; i < 3000; ++i) {
        records.push_back(accepted(i, "@hourly", "echo " + std::to_string(i)));
    }
    std::string written;
    int pieces = 0;
    // Only the second call throws, so the call that brings the closing notice succeeds. The
    // exception must not leave writeRecords.
    EXPECT_NO_THROW(TaskTable::writeRecords(records, false, [&](std::string_view piece) {
        if (++pieces == 2) {
            throw std::bad_alloc();
        }
        written += piece;
    }));
    // The notice starts with its own line feed, as pieces end without one. A failure prints the
    // last 200 bytes rather than the whole table.
    EXPECT_TRUE(written.ends_with("\n(the rest of the table cannot be shown: not enough memory)"))
        << written.substr(written.size() - 200);
}
