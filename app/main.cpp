// vantrel: runs shell commands on cron-style schedules from ./config.json.
#include "app/arguments.hpp"
#include "app/main_flow.hpp"
#include "platform/console.hpp"
#include "platform/program_arguments.hpp"

int main(int argc, char** argv) {
    if (const auto answer = answerArguments(programArguments(argc, argv), VANTREL_VERSION)) {
        prepareConsole();
        writeStdout(answer->out);
        writeStderr(answer->err);
        return answer->status;
    }
    runProgram();
}
