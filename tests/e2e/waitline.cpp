// Waits for one line on standard input and ends, printing nothing: in place of vantrel, a program
// that runs but never says it has started.
#include <cstdio>

int main() {
    char line[256];
    return std::fgets(line, sizeof line, stdin) != nullptr ? 0 : 1;
}
