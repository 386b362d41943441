// A program for the process tests: writes each argument on a line of the
// file OV910_TEST_ARGS names and exits with the number of arguments.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    const char *out = std::getenv("OV910_TEST_ARGS");
    if (!out) return 100;
    FILE *f = std::fopen(out, "w");
    if (!f) return 101;
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    const char *show = std::getenv("OV910_SHOW_WINDOW");
    std::fprintf(f, "show=%s\n", show ? show : "-");
    std::fclose(f);
    return argc;
}
