#include "standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace steel {

void open_closed_standard_descriptors() {
    // A stream without a handle beneath it (the program was started with
    // that standard handle closed) is opened on the null device, before any
    // file can take its descriptor.
    struct standard_stream {
        std::FILE* stream;
        int descriptor;
        const char* mode;
    };
    const standard_stream streams[] = {{stdin, 0, "r"}, {stdout, 1, "w"}, {stderr, 2, "w"}};
    for (const standard_stream& standard : streams) {
        intptr_t handle = _get_osfhandle(standard.descriptor);
        if (_fileno(standard.stream) < 0 || handle == -1 || handle == -2)
            std::freopen("NUL", standard.mode, standard.stream);
    }
}

}  // namespace steel
