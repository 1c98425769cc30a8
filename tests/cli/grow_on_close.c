/* Preloaded into flvjoin by the client tests: a recorder still writing the file GROW_FILE names.
   Each time the program closes that file, it grows to the next of the lengths GROW_LENGTHS lists
   (comma-separated), its bytes copied from the same place of the finished recording, GROW_FROM.
   GROW_LOG gets a line "opened" for each opening of the file and "grew" for each growth, so the
   test knows whether the program opened it again after it grew. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMostDescriptors = 4096 };
static char watched[kMostDescriptors];
static int grown;

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef int (*CloseFunction)(int);

static int realClose(int fd) {
    static CloseFunction real;
    if (!real) real = (CloseFunction)dlsym(RTLD_NEXT, "close");
    return real(fd);
}

static void logLine(const char* line) {
    static OpenFunction realOpen;
    if (!realOpen) realOpen = (OpenFunction)dlsym(RTLD_NEXT, "open");
    const char* name = getenv("GROW_LOG");
    const int log = name ? realOpen(name, O_WRONLY | O_APPEND | O_CREAT, 0644) : -1;
    if (log < 0) return;
    if (write(log, line, strlen(line)) < 0) {
        // The test then sees no growth and skips.
    }
    realClose(log);
}

static int isWatched(int fd) {
    struct stat opened, named;
    const char* name = getenv("GROW_FILE");
    return fd >= 0 && fd < kMostDescriptors && name && fstat(fd, &opened) == 0 && stat(name, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

static void grow(void) {
    static OpenFunction realOpen;
    if (!realOpen) realOpen = (OpenFunction)dlsym(RTLD_NEXT, "open");
    const char* lengths = getenv("GROW_LENGTHS");
    for (int n = 0; lengths && n < grown; ++n) {
        lengths = strchr(lengths, ',');
        if (lengths) ++lengths;
    }
    if (!lengths || !*lengths) return;
    ++grown;
    const off_t length = atol(lengths);
    const int from = realOpen(getenv("GROW_FROM"), O_RDONLY);
    const int to = realOpen(getenv("GROW_FILE"), O_WRONLY);
    struct stat now;
    if (from >= 0 && to >= 0 && fstat(to, &now) == 0) {
        char buffer[65536];
        for (off_t at = now.st_size; at < length;) {
            const size_t want = length - at < (off_t)sizeof buffer ? (size_t)(length - at) : sizeof buffer;
            const ssize_t got = pread(from, buffer, want, at);
            if (got <= 0 || pwrite(to, buffer, (size_t)got, at) != got) break;
            at += got;
        }
    }
    if (from >= 0) realClose(from);
    if (to >= 0) realClose(to);
    logLine("grew\n");
}

static int noted(int fd) {
    if (isWatched(fd)) {
        watched[fd] = 1;
        logLine("opened\n");
    }
    return fd;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

// Each opening calls the next definition of the same function and notes the descriptor.
#define INTERPOSE(name, Function, PARAMETERS, ARGUMENTS)                   \
    int name PARAMETERS {                                                  \
        static Function real;                                              \
        if (!real) real = (Function)dlsym(RTLD_NEXT, #name);               \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        const mode_t mode = modeOf(flags, arguments);                      \
        va_end(arguments);                                                 \
        return noted(real ARGUMENTS);                                      \
    }
INTERPOSE(open, OpenFunction, (const char* path, int flags, ...), (path, flags, mode))
INTERPOSE(open64, OpenFunction, (const char* path, int flags, ...), (path, flags, mode))
INTERPOSE(openat, OpenAtFunction, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))
INTERPOSE(openat64, OpenAtFunction, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))

int close(int fd) {
    const int was = fd >= 0 && fd < kMostDescriptors && watched[fd];
    if (was) watched[fd] = 0;
    const int result = realClose(fd);
    if (was) grow();
    return result;
}
