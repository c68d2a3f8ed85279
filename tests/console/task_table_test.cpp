#include "console/task_table.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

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

CrontabTaskList accepted(TaskId id, std::string crontab, std::string cmd) {
    return {id, std::move(cmd), std::move(crontab), std::nullopt};
}

CrontabTaskList rejected(std::string crontab, std::string cmd, std::string message) {
    return {0, std::move(cmd), std::move(crontab), Error(std::move(message))};
}

std::string renderRecords(const std::vector<CrontabTaskList>& records, bool eastAsian = false) {
    TaskTable table(eastAsian);
    for (const CrontabTaskList& record : records) {
        table.appendRecord(record);
    }
    return table.render();
}

} // namespace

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
        TaskTable::writeRecords(records, eastAsian, [&](std::string_view piece) {
            ASSERT_FALSE(piece.empty());
            ASSERT_NE(piece.back(), '\n');
            written += piece;
            if (pieces++ != 0) {
                ASSERT_EQ(written[written.size() - piece.size()], '\n');
            }
        });
        EXPECT_GT(pieces, 1u);
        EXPECT_EQ(written, renderRecords(records, eastAsian));
    }
    std::string empty;
    TaskTable::writeRecords({}, false, [&](std::string_view piece) { empty += piece; });
    EXPECT_EQ(empty, renderRecords({}));
}
