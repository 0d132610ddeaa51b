#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

namespace bomreport {

// ---- Standard descriptors ----------------------------------------------------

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

// ---- File names --------------------------------------------------------------

std::string resolved_name(const std::string& name) {
    // The file system itself ignores case.
    return name.c_str();
}

// ---- Console ---------------------------------------------------------------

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

// ---- File date and printer --------------------------------------------------

namespace {

// Name of the printer device, opened like a file.
constexpr const char* printer_device = "prn";

// The running print job's stream.
std::FILE* printer_stream = nullptr;

}  // namespace

bool file_last_written_date(std::FILE* file, calendar_date& date) {
    HANDLE handle = stream_handle(file);
    FILETIME written;
    if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &written))
        return false;
    // Through the calendar time, so that the daylight-saving rule of the
    // file's own date applies, not today's.
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&written, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    date.month = local.wMonth;
    date.day = local.wDay;
    date.year = local.wYear;
    return true;
}

std::FILE* printer_open() {
    if (printer_stream)
        return nullptr;
    // The device takes the bytes as written: no text-mode translation.
    printer_stream = std::fopen(printer_device, "wb");
    return printer_stream;
}

bool printer_close(std::FILE* stream) {
    bool written = std::fflush(stream) == 0;
    written = std::fclose(stream) == 0 && written;
    printer_stream = nullptr;
    return written;
}

void printer_cancel(std::FILE* stream) {
    // The device has no job to withdraw: what was sent stays sent.
    std::fclose(stream);
    printer_stream = nullptr;
}

// ---- Files removed when the run is ended from outside -------------------------

namespace {

constexpr std::size_t removal_name_size = 4096;

// The registered names. The console's control handler runs on a thread of
// its own; a slot's name is only read while its flag is set, and the flag
// is cleared before the name changes.
char removal_names[removal_slots][removal_name_size];
volatile LONG removal_set[removal_slots];
bool removal_handler_installed = false;

// Deletes every registered file; the default handler then ends the program.
BOOL WINAPI remove_on_control(DWORD) {
    for (int slot = 0; slot < removal_slots; ++slot)
        if (InterlockedCompareExchange(&removal_set[slot], 0, 0) != 0)
            DeleteFileA(removal_names[slot]);
    return FALSE;
}

}  // namespace

void remove_on_interrupt(removal_slot slot, const char* name) {
    const auto index = static_cast<int>(slot);
    InterlockedExchange(&removal_set[index], 0);
    std::size_t length = std::strlen(name);
    if (length >= removal_name_size)
        return;
    if (!removal_handler_installed) {
        removal_handler_installed = true;
        SetConsoleCtrlHandler(remove_on_control, TRUE);
    }
    std::memcpy(removal_names[index], name, length + 1);
    InterlockedExchange(&removal_set[index], 1);
}

void keep_on_interrupt(removal_slot slot) {
    InterlockedExchange(&removal_set[static_cast<int>(slot)], 0);
}

// ---- Temporary files ----------------------------------------------------------

namespace {

// Tries of a creation that keeps meeting files that vanish under the name
// (other runs starting at the same moment) before it gives up.
constexpr int creation_tries = 16;

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool identity_of(HANDLE handle, std::uint64_t& volume, std::uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    volume = information.dwVolumeSerialNumber;
    index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

// Marks the open file for deletion: it goes when its last handle closes.
bool mark_for_deletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

enum class existing_file { gone, removed, in_use, stays };

// What a creation does with a file it found under the name. Opened alone
// (no sharing) and for deletion: a file that a run holds cannot be (its
// handle lets nobody delete it), so it is in use; otherwise it is left over
// from a run that has ended, and this very file (a link itself, not what it
// leads to) is deleted. A file that cannot be opened so (read-only, a
// directory) is deleted by name where that is allowed.
existing_file test_existing(const char* name) {
    HANDLE found = CreateFileA(name, DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (found == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return existing_file::in_use;
        if (error == ERROR_FILE_NOT_FOUND)
            return existing_file::gone;
        if (DeleteFileA(name))
            return existing_file::removed;
        return GetLastError() == ERROR_FILE_NOT_FOUND ? existing_file::gone : existing_file::stays;
    }
    bool removed = mark_for_deletion(found);
    CloseHandle(found);
    return removed ? existing_file::removed : existing_file::stays;
}

}  // namespace

void temporary_file::release() {
    if (handle_ != -1)
        CloseHandle(as_handle(handle_));
    handle_ = -1;
}

temporary_file::outcome temporary_file::create(const char* name, std::FILE*& stream) {
    release();
    stream = nullptr;
    for (int attempt = 0; attempt < creation_tries; ++attempt) {
        // The holding handle shares reading and writing (the run's own
        // streams open the file again) but not deletion: while it is open,
        // nobody can delete, rename or replace the file, and another run's
        // test of the name fails on the sharing.
        HANDLE handle =
            CreateFileA(name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return outcome::failed;
            existing_file found = test_existing(name);
            if (found == existing_file::in_use)
                return outcome::in_use;
            if (found == existing_file::stays)
                return outcome::failed;
            continue;
        }
        name_ = name;
        handle_ = reinterpret_cast<std::intptr_t>(handle);
        if (!identity_of(handle, volume_, index_)) {
            release();
            return outcome::failed;
        }
        stream = open_held(true);
        if (!stream) {
            release();
            return outcome::failed;
        }
        return outcome::created;
    }
    return outcome::failed;
}

std::FILE* temporary_file::open_held(bool writing) const {
    if (handle_ == -1)
        return nullptr;
    HANDLE handle =
        CreateFileA(name_.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    std::uint64_t volume = 0, index = 0;
    if (!identity_of(handle, volume, index) || volume != volume_ || index != index_) {
        CloseHandle(handle);
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                     (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, writing ? "wb" : "rb");
    if (!stream)
        _close(descriptor);
    return stream;
}

void temporary_file::remove() {
    // The holding handle is the file itself: no other file can be under
    // the name while it is open, so it is deleted through the handle.
    if (handle_ != -1)
        mark_for_deletion(as_handle(handle_));
    release();
}

bool temporary_file::in_use(const char* name) {
    HANDLE found =
        CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (found == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(found);
    return false;
}

}  // namespace bomreport
