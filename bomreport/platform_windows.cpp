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
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// Tries at a free name for the job's temporary file.
constexpr int job_file_tries = 64;

// The running print job. On the device, only the stream; through the
// spooler, the stream on the job's temporary file, the default printer
// opened for the job and the job's title.
struct print_job {
    std::FILE* stream = nullptr;
    HANDLE printer = nullptr;
    std::string title;
};
print_job job;

// The system's text for an error code, without its line end; the code in
// figures when the system has no text for it.
std::string system_text(DWORD error) {
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string said;
    if (length != 0 && text)
        said.assign(text, length);
    if (text)
        LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
        said.pop_back();
    if (said.empty()) {
        char figures[32];
        std::snprintf(figures, sizeof figures, "error %lu", static_cast<unsigned long>(error));
        said = figures;
    }
    return said;
}

// The default printer, opened; nullptr when there is none or it cannot be
// opened.
HANDLE open_default_printer() {
    DWORD size = 0;
    GetDefaultPrinterA(nullptr, &size);
    if (size == 0)
        return nullptr;
    std::string name(size, '\0');
    if (!GetDefaultPrinterA(name.data(), &size))
        return nullptr;
    name.resize(std::strlen(name.c_str()));
    HANDLE printer = nullptr;
    if (!OpenPrinterA(name.data(), &printer, nullptr))
        return nullptr;
    return printer;
}

// Creates the job's temporary file in the user's temporary directory, new
// (never one that was there), readable and writable by this program alone,
// deleted by the system when its handle closes (also when the program is
// ended from outside), and gives a stream that writes and reads it.
std::FILE* create_job_file() {
    char directory[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof directory, directory);
    if (length == 0 || length > MAX_PATH)
        return nullptr;
    for (int attempt = 0; attempt < job_file_tries; ++attempt) {
        char file_name[MAX_PATH + 64];
        std::snprintf(file_name, sizeof file_name, "%sbomreport-print-%lu-%lu-%d.tmp", directory,
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), attempt);
        HANDLE handle = CreateFileA(file_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return nullptr;
        }
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* stream = _fdopen(descriptor, "w+b");
        if (!stream) {
            _close(descriptor);
            return nullptr;
        }
        return stream;
    }
    return nullptr;
}

// Sends the job's file from its start to the open printer as one RAW
// document titled with the job's title, less a form feed that is its
// first byte. False, with the system's text in reason, when the spooler
// refuses it; a document begun is then withdrawn.
bool send_to_spooler(std::FILE* stream, HANDLE printer, const std::string& title,
                     std::string& reason) {
    std::rewind(stream);
    char buffer[64 * 1024];
    std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    if (std::ferror(stream))
        return false;
    std::size_t skip = got != 0 && buffer[0] == '\f' ? 1 : 0;

    DOC_INFO_1A document{};
    document.pDocName = const_cast<char*>(title.c_str());
    document.pOutputFile = nullptr;
    document.pDatatype = const_cast<char*>("RAW");
    if (StartDocPrinterA(printer, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
        reason = system_text(GetLastError());
        return false;
    }
    while (got != 0) {
        const char* at = buffer + skip;
        DWORD left = static_cast<DWORD>(got - skip);
        skip = 0;
        while (left != 0) {
            DWORD written = 0;
            if (!WritePrinter(printer, const_cast<char*>(at), left, &written) || written == 0) {
                reason = system_text(GetLastError());
                AbortPrinter(printer);
                return false;
            }
            at += written;
            left -= written;
        }
        got = std::fread(buffer, 1, sizeof buffer, stream);
        if (std::ferror(stream)) {
            AbortPrinter(printer);
            return false;
        }
    }
    if (!EndDocPrinter(printer)) {
        reason = system_text(GetLastError());
        AbortPrinter(printer);
        return false;
    }
    return true;
}

// Lets go of the job: closes the printer and forgets the job's file
// (deleted with its handle).
void end_job() {
    if (job.printer)
        ClosePrinter(job.printer);
    job = print_job{};
}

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

std::FILE* printer_open(const std::string& title) {
    if (job.stream)
        return nullptr;
    // A printer port that opens (a real one, or one that NET USE maps to a
    // shared printer) takes the bytes as written: no text-mode translation.
    job.stream = std::fopen(printer_device, "wb");
    if (job.stream)
        return job.stream;
    job.printer = open_default_printer();
    if (!job.printer)
        return nullptr;
    // The job's file needs no removal on an interrupt: the system deletes
    // it when its handle closes, on every way the program ends.
    job.stream = create_job_file();
    if (!job.stream) {
        end_job();
        return nullptr;
    }
    job.title = title;
    return job.stream;
}

bool printer_close(std::FILE* stream, std::string& reason) {
    reason.clear();
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    if (job.printer && written)
        written = send_to_spooler(stream, job.printer, job.title, reason);
    written = std::fclose(stream) == 0 && written;
    end_job();
    return written;
}

void printer_cancel(std::FILE* stream) {
    // The device has no job to withdraw: what was sent stays sent. The
    // spooler has been sent nothing: the job's file goes with its handle.
    std::fclose(stream);
    end_job();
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
