#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace bomreport {

namespace {

// Name of the printer device, opened like a file.
constexpr const char* printer_device = "prn";

// Tries at a free name for the job's temporary file.
constexpr int job_file_tries = 64;

// The grid a report page is drawn in on the printable area of a printer
// that is not the device: at least 80 columns, and 60 lines, two more than
// a category page holds, so that a full page's last line keeps clear of the
// area's lower edge. A longer line or page makes the grid larger, so that
// every line stands whole on its sheet.
constexpr int page_columns = 80;
constexpr int page_lines = 60;

// The fixed-pitch font the pages are drawn in; a font of its kind stands in
// where it is not installed.
constexpr const wchar_t* page_font_name = L"Courier New";

// Tries at the font's size before the last one tried is taken.
constexpr int page_font_tries = 8;

// The running print job. On the device, only the stream; through the
// spooler, the stream on the job's temporary file, the default printer's
// device context and the job's title.
struct print_job {
    std::FILE* stream = nullptr;
    HDC printer = nullptr;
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

// A device context for the default printer; nullptr when there is none or
// it cannot be had.
HDC default_printer_context() {
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0)
        return nullptr;
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size))
        return nullptr;
    return CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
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

// The code page of the report's own text: the console's input code page,
// in which the operator typed the project and company, or the OEM code page
// where there is no console.
UINT report_code_page() {
    UINT code_page = GetConsoleCP();
    return code_page != 0 ? code_page : GetOEMCP();
}

// The bytes in UTF-16, taken as text of the code page.
std::wstring wide_text(UINT code_page, const std::string& bytes) {
    std::wstring wide;
    if (bytes.empty())
        return wide;
    int units =
        MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (units <= 0)
        return wide;
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        units);
    return wide;
}

// The job's file read back page by page: a line ends at a line feed (a
// carriage return before it belongs to the line end), a form feed ends the
// page, and a form feed that is the file's first byte is passed over (a
// job starts on a new sheet).
class page_reader {
  public:
    enum class item { line, page_end, end, failed };

    explicit page_reader(std::FILE* stream) : stream_(stream) {
        std::rewind(stream);
        if (fill() && buffer_[0] == '\f')
            at_ = 1;
    }

    // The next line of the page in `line`, the end of the page, the end of
    // the file, or a read that failed.
    item next(std::string& line) {
        line.clear();
        if (page_end_due_) {
            page_end_due_ = false;
            in_page_ = false;
            return item::page_end;
        }
        for (;;) {
            if (at_ == got_ && !fill()) {
                if (std::ferror(stream_))
                    return item::failed;
                if (!line.empty()) {
                    in_page_ = true;
                    return item::line;
                }
                if (in_page_) {
                    in_page_ = false;
                    return item::page_end;
                }
                return item::end;
            }
            const char c = buffer_[at_++];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                in_page_ = true;
                return item::line;
            }
            if (c == '\f') {
                if (line.empty()) {
                    in_page_ = false;
                    return item::page_end;
                }
                page_end_due_ = true;
                return item::line;
            }
            line.push_back(c);
        }
    }

  private:
    bool fill() {
        at_ = 0;
        got_ = std::fread(buffer_, 1, sizeof buffer_, stream_);
        return got_ != 0;
    }

    std::FILE* stream_;
    char buffer_[64 * 1024];
    std::size_t at_ = 0;
    std::size_t got_ = 0;
    bool in_page_ = false;
    bool page_end_due_ = false;
};

// The grid of the document: the columns of its longest line and the lines
// of its longest page, at least page_columns by page_lines. False when the
// file cannot be read.
bool measure_pages(std::FILE* stream, int& columns, int& lines) {
    columns = page_columns;
    lines = page_lines;
    page_reader pages(stream);
    std::string line;
    int on_page = 0;
    for (;;) {
        switch (pages.next(line)) {
            case page_reader::item::line:
                columns = std::max(columns, static_cast<int>(line.size()));
                lines = std::max(lines, ++on_page);
                break;
            case page_reader::item::page_end:
                on_page = 0;
                break;
            case page_reader::item::end:
                return true;
            case page_reader::item::failed:
                return false;
        }
    }
}

// The bytes of a character of the code page that begins at `at`: two for a
// double-byte character, a whole sequence in UTF-8, one otherwise.
std::size_t character_length(UINT code_page, const std::string& bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 1;
    if (code_page == CP_UTF8)
        length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    else if (IsDBCSLeadByteEx(code_page, lead))
        length = 2;
    return std::min(length, bytes.size() - at);
}

// A line of the page as it is drawn: its characters in UTF-16, and for each
// unit the advance to the next, so that every character stands in cells of
// its own whatever the font: a cell for each byte (a double-byte character
// takes two, as on a text screen), one for a character in UTF-8.
void drawn_line(UINT code_page, const std::string& bytes, int cell_width, std::wstring& text,
                std::vector<INT>& advances) {
    text.clear();
    advances.clear();
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = character_length(code_page, bytes, at);
        wchar_t wide[4];
        int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data() + at,
                                        static_cast<int>(length), wide, 4);
        if (units <= 0) {
            // A byte that begins no character of the code page stands alone.
            length = 1;
            units = MultiByteToWideChar(code_page, 0, bytes.data() + at, 1, wide, 4);
            if (units <= 0) {
                wide[0] = L'?';
                units = 1;
            }
        }
        const int cells = code_page == CP_UTF8 ? 1 : static_cast<int>(length);
        for (int unit = 0; unit < units; ++unit) {
            text.push_back(wide[unit]);
            advances.push_back(unit == 0 ? cells * cell_width : 0);
        }
        at += length;
    }
}

// The fixed-pitch font whose characters fit a cell of the grid, the largest
// found; nullptr when the system gives none.
HFONT page_font(HDC printer, int cell_width, int line_height) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfOutPrecision = OUT_DEFAULT_PRECIS;
    wanted.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    wanted.lfQuality = DEFAULT_QUALITY;
    wanted.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::wcsncpy(wanted.lfFaceName, page_font_name, LF_FACESIZE - 1);
    // The character height asked for starts at the line's height and is
    // then scaled by what the font gives for it.
    int height = line_height;
    HFONT font = nullptr;
    for (int attempt = 0; attempt < page_font_tries; ++attempt) {
        if (font)
            DeleteObject(font);
        wanted.lfHeight = -std::max(height, 1);
        font = CreateFontIndirectW(&wanted);
        if (!font)
            return nullptr;
        HGDIOBJ before = SelectObject(printer, font);
        TEXTMETRICW metrics;
        bool measured = GetTextMetricsW(printer, &metrics) != 0;
        SelectObject(printer, before);
        if (!measured || height <= 1)
            return font;
        const int width = std::max<int>(metrics.tmAveCharWidth, 1);
        const int tall = std::max<int>(metrics.tmHeight, 1);
        if (width <= cell_width && tall <= line_height)
            return font;
        int scaled = std::min(MulDiv(height, cell_width, width), MulDiv(height, line_height, tall));
        height = scaled < height ? scaled : height - 1;
    }
    return font;
}

// Draws the job's file on the printer as one document titled with the
// job's title: a page for each page of the report, its lines one under
// another in the cells of the grid, the text of the report's code page.
// False, with the system's text in reason, when the printer refuses it (a
// document begun is then withdrawn), or without one when the file cannot
// be read.
bool draw_document(std::FILE* stream, HDC printer, const std::string& title, std::string& reason) {
    int columns = 0;
    int lines = 0;
    if (!measure_pages(stream, columns, lines))
        return false;
    const int cell_width = std::max(GetDeviceCaps(printer, HORZRES) / columns, 1);
    const int line_height = std::max(GetDeviceCaps(printer, VERTRES) / lines, 1);
    HFONT font = page_font(printer, cell_width, line_height);
    if (!font) {
        reason = system_text(GetLastError());
        return false;
    }
    const UINT code_page = report_code_page();
    const std::wstring name = wide_text(code_page, title);
    DOCINFOW document{};
    document.cbSize = sizeof document;
    document.lpszDocName = name.c_str();
    if (StartDocW(printer, &document) <= 0) {
        reason = system_text(GetLastError());
        DeleteObject(font);
        return false;
    }
    page_reader pages(stream);
    std::string line;
    std::wstring text;
    std::vector<INT> advances;
    HGDIOBJ font_before = nullptr;
    bool page_open = false;
    bool read = true;
    bool drawn = true;
    int row = 0;
    while (drawn) {
        const page_reader::item item = pages.next(line);
        if (item == page_reader::item::end)
            break;
        if (item == page_reader::item::failed) {
            read = false;
            break;
        }
        if (!page_open) {
            drawn = StartPage(printer) > 0;
            if (!drawn)
                break;
            // Set on every page: a page begun may have the device context's
            // settings reset.
            HGDIOBJ before = SelectObject(printer, font);
            if (!font_before)
                font_before = before;
            SetBkMode(printer, TRANSPARENT);
            SetTextColor(printer, RGB(0, 0, 0));
            SetTextAlign(printer, TA_LEFT | TA_TOP | TA_NOUPDATECP);
            page_open = true;
            row = 0;
        }
        if (item == page_reader::item::page_end) {
            drawn = EndPage(printer) > 0;
            page_open = false;
            continue;
        }
        if (!line.empty()) {
            drawn_line(code_page, line, cell_width, text, advances);
            drawn = ExtTextOutW(printer, 0, row * line_height, 0, nullptr, text.data(),
                                static_cast<UINT>(text.size()), advances.data()) != 0;
        }
        ++row;
    }
    if (read && drawn)
        drawn = EndDoc(printer) > 0;
    if (!read || !drawn) {
        if (read)
            reason = system_text(GetLastError());
        AbortDoc(printer);
    }
    if (font_before)
        SelectObject(printer, font_before);
    DeleteObject(font);
    return read && drawn;
}

// Lets go of the job: lets go of the printer and forgets the job's file
// (deleted with its handle).
void end_job() {
    if (job.printer)
        DeleteDC(job.printer);
    job = print_job{};
}

}  // namespace

std::FILE* printer_open(const std::string& title) {
    if (job.stream)
        return nullptr;
    // A printer port that opens (a real one, or one that NET USE maps to a
    // shared printer) takes the bytes as written: no text-mode translation.
    job.stream = std::fopen(printer_device, "wb");
    if (job.stream)
        return job.stream;
    job.printer = default_printer_context();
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
        written = draw_document(stream, job.printer, job.title, reason);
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

}  // namespace bomreport
