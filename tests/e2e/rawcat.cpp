// Copies the file named by its argument to standard output byte for byte: a child that writes
// UTF-8 (or any bytes) itself, whatever the console's code page.
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
#ifdef _WIN32
    // Text mode would add a carriage return before each line feed.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        return 1;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        std::fwrite(buffer, 1, got, stdout);
    }
    std::fclose(file);
    return 0;
}
