#include "app/command_check.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The escape of a command at line 4 column 12, written with letter.
ControlEscape at4x12(char letter) {
    return ControlEscape{TextPlace{4, 12}, letter};
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

} // namespace

TEST(CommandCheck, RefusesWhatCmdWouldNotRunAsWritten) {
    struct Case {
        std::string cmd;
        ControlEscape escape;
        bool throughCmd;
        std::string error; // empty: accepted
    };
    const std::string smiles = repeated("\xF0\x9F\x98\x80", 4095); // 8190 UTF-16 units
    const Case cases[] = {
        {"dir C:\\temp", {}, true, ""},
        {"echo 你好", {}, true, ""},
        // The five letter escapes a Windows path makes by mistake.
        {"dir C:\temp", at4x12('t'), true,
         "\\t at line 4 column 12 looks like a path: write C:\\\\temp"},
        {"type C:\new.txt", at4x12('n'), true,
         "\\n at line 4 column 12 looks like a path: write C:\\\\new.txt"},
        {"dir D:\backup", at4x12('b'), true,
         "\\b at line 4 column 12 looks like a path: write D:\\\\backup"},
        {"dir E:\files", at4x12('f'), true,
         "\\f at line 4 column 12 looks like a path: write E:\\\\files"},
        {"dir F:\reports", at4x12('r'), true,
         "\\r at line 4 column 12 looks like a path: write F:\\\\reports"},
        // The word keeps its other backslashes doubled and ends at a blank or a double quote.
        {"copy C:\\data\temp\new x", at4x12('t'), true,
         "\\t at line 4 column 12 looks like a path: write C:\\\\data\\\\temp\\\\new"},
        {"dir \"C:\temp\" /s", at4x12('t'), true,
         "\\t at line 4 column 12 looks like a path: write C:\\\\temp"},
        {"\tx", at4x12('t'), true, "\\t at line 4 column 12 looks like a path: write \\\\tx"},
        // Other control characters, and a tab written as \u0009.
        {"echo \x07", at4x12('u'), true,
         "\\u0007 at line 4 column 12 is a control character, which cmd does not run as written"},
        {"echo\ta", at4x12('u'), true,
         "\\u0009 at line 4 column 12 is a control character, which cmd does not run as written"},
        {"echo \x1b[31mred", at4x12('u'), true,
         "\\u001b at line 4 column 12 is a control character, which cmd does not run as written"},
        // Without a known place (not from a file), the message leaves it out.
        {"dir C:\temp", {}, true, "\\t looks like a path: write C:\\\\temp"},
        // bash takes control characters and long texts.
        {"printf 'a\tb\n'", at4x12('t'), false, ""},
        {std::string(8192, 'x'), {}, false, ""},
        // Empty for every interpreter.
        {"", {}, true, "the command is empty"},
        {" \t ", {}, false, "the command is empty"},
        // cmd's limit in UTF-16 units: a character beyond the Basic Multilingual Plane is two.
        {std::string(8191, 'x'), {}, true, ""},
        {std::string(8192, 'x'),
         {},
         true,
         "the command is 8192 characters long, above cmd's limit of 8191"},
        {repeated("中", 8191), {}, true, ""},
        {smiles + "x", {}, true, ""},
        {smiles + "xx", {}, true, "the command is 8192 characters long, above cmd's limit of 8191"},
    };
    for (const Case& c : cases) {
        CrontabCmdList entry;
        entry.Cmd = c.cmd;
        entry.Crontab = "* * * * *";
        entry.CmdControl = c.escape;
        const Expected<void> checked = checkCommandText(entry, c.throughCmd);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error)
            << c.cmd.substr(0, 40);
    }
}
