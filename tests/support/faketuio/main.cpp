// Stands in for vortane-lintra-tuio in the controller's tests: appends its
// arguments (one start per line, separated by tabs) to $VTN_FAKE_TUIO_LOG,
// then behaves as $VTN_FAKE_TUIO_MODE says: "run" (the default) until
// terminated, "die" exits at once, "ignore" ignores termination. Its
// process ID goes on a line of its own to $VTN_FAKE_TUIO_PIDS, if set.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (const char* log = std::getenv("VTN_FAKE_TUIO_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, i > 1 ? "\t%s" : "%s", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    if (const char* pids = std::getenv("VTN_FAKE_TUIO_PIDS")) {
        if (FILE* f = std::fopen(pids, "a")) {
            std::fprintf(f, "%ld\n", long(getpid()));
            std::fclose(f);
        }
    }
    const char* mode = std::getenv("VTN_FAKE_TUIO_MODE");
    if (mode && std::strcmp(mode, "die") == 0)
        return 3;
    if (mode && std::strcmp(mode, "ignore") == 0)
        std::signal(SIGTERM, SIG_IGN);
    for (;;)
        pause();
}
