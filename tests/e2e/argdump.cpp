// Prints each argument it was given after its own name, one per line in brackets, so that a test
// sees exactly how its command line was split ("[a b]", "[]").
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("[%s]\n", argv[i]);
    }
    return 0;
}
