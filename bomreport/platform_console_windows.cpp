#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace bomreport {

namespace {

// The Windows handle beneath a stream, or INVALID_HANDLE_VALUE.
HANDLE stream_handle(std::FILE* stream) {
    int descriptor = _fileno(stream);
    if (descriptor < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// True when the handle is a console (input buffer or screen buffer).
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void console_use_bytes(std::FILE* input) {
    // Redirected input is read byte for byte, as on every other platform: a
    // Ctrl-Z byte is data, not the end, and line ends are left to the
    // reader. Typed input keeps the console's text mode, so Ctrl-Z ends it
    // as a Windows operator expects.
    static std::FILE* binary_input = nullptr;
    if (input != binary_input) {
        binary_input = input;
        if (!is_console(stream_handle(input)))
            _setmode(_fileno(input), _O_BINARY);
    }
}

void console_discard_typed_ahead(std::FILE* input) {
    HANDLE handle = stream_handle(input);
    if (is_console(handle))
        FlushConsoleInputBuffer(handle);
}

namespace {

// Whether the standard output and error are consoles, decided once when the
// program starts.
const bool output_is_console = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
const bool errors_is_console = is_console(GetStdHandle(STD_ERROR_HANDLE));

}  // namespace

bool console_is_terminal(std::FILE* stream) {
    if (stream == stdout)
        return output_is_console;
    if (stream == stderr)
        return errors_is_console;
    return false;
}

void console_clear_screen(std::FILE* output) {
    // The console is cleared through its own calls, not by a sequence of
    // characters, so the terminal type does not matter here.
    if (output != stdout || !output_is_console)
        return;
    HANDLE handle = stream_handle(output);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!is_console(handle) || !GetConsoleScreenBufferInfo(handle, &screen))
        return;
    // Text still in the stream's buffer belongs before the clearing.
    std::fflush(output);
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    COORD top_left = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(handle, ' ', cells, top_left, &done);
    FillConsoleOutputAttribute(handle, screen.wAttributes, cells, top_left, &done);
    SetConsoleCursorPosition(handle, top_left);
}

}  // namespace bomreport
