// Not a test: preloaded into the real program by the end-to-end test. Notes every call of
// mallopt (process, option, value) in the file $QUORVEL_MALLOPT_RECORD and passes the call on,
// so the test sees what main() set, also where a sanitizer's allocator takes glibc's place.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int mallopt(int param, int value) {
    if (const char* path = std::getenv("QUORVEL_MALLOPT_RECORD")) {
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%ld %d %d\n", long(getpid()), param,
                                        value);
            if (n > 0 && write(fd, line, size_t(n)) < 0)
                std::perror("mallopt record");
            close(fd);
        }
    }
    using Mallopt = int (*)(int, int);
    Mallopt next = nullptr;
    if (void* symbol = dlsym(RTLD_NEXT, "mallopt"))
        std::memcpy(&next, &symbol, sizeof next);
    return next ? next(param, value) : 0;
}
