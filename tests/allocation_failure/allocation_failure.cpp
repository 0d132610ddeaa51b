// Loaded into a program under test with LD_PRELOAD, it makes the C
// library's malloc fail at a chosen call, counted from the start of the
// program's main (the C library's start and the program's static set-up
// are left alone), in that program alone (not in the programs it starts).
// operator new takes its memory from malloc, so a failure there is a
// std::bad_alloc in the program. Settings, from the environment:
//
//   ALLOCATION_FAILURE_AT=N       the Nth call fails (from 1; 0 or unset:
//                                 none does)
//   ALLOCATION_FAILURE_ONWARDS=1  every call from the Nth on fails, as when
//                                 memory has run out for good
//   ALLOCATION_COUNT_FILE=PATH    at the program's exit, "CALLS FAILED\n"
//                                 is written there: the calls made since
//                                 main began and how many were failed
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

using main_function = int (*)(int, char**, char**);
using start_function = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(),
                               void*);

main_function program_main = nullptr;
bool counting = false;
unsigned long calls = 0;
unsigned long failed = 0;
unsigned long fail_at = 0;
bool fail_onwards = false;

unsigned long setting(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : 0;
}

// Writes the count; only plain system calls, as the program is ending.
void write_count() {
    const char* path = std::getenv("ALLOCATION_COUNT_FILE");
    if (!path)
        return;
    char text[64];
    int length = std::snprintf(text, sizeof text, "%lu %lu\n", calls, failed);
    int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    if (write(descriptor, text, static_cast<std::size_t>(length)) != length)
        (void)unlink(path);
    close(descriptor);
}

int counted_main(int argc, char** argv, char** environment) {
    fail_at = setting("ALLOCATION_FAILURE_AT");
    fail_onwards = setting("ALLOCATION_FAILURE_ONWARDS") != 0;
    std::atexit(write_count);
    unsetenv("LD_PRELOAD");
    counting = true;
    return program_main(argc, argv, environment);
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (counting) {
        ++calls;
        if (fail_at != 0 && (calls == fail_at || (fail_onwards && calls > fail_at))) {
            ++failed;
            return nullptr;
        }
    }
    return __libc_malloc(size);
}

// The program's start, taken on the way to its main.
extern "C" int __libc_start_main(main_function main, int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*rtld_fini)(), void* stack_end) {
    auto start = reinterpret_cast<start_function>(dlsym(RTLD_NEXT, "__libc_start_main"));
    if (!start)
        _exit(125);
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
