// What the bomreport end-to-end tests share: a scripted dialogue over given
// extract files, and the temporary area where a large run keeps its
// temporary files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace bomreport_e2e {

// A run of bomreport whose answers name the extract files (without
// ".TXT"), end the list, send the report to `output_answer` ("" for the
// printer), give a project and a company and include every category.
inline e2e::run_request scripted_run(const std::vector<std::string>& names,
                                     const std::string& output_answer) {
    e2e::run_request request;
    request.program = e2e::program_path("bomreport");
    for (const auto& name : names)
        request.stdin_bytes += name + "\n";
    request.stdin_bytes += ".\n" + output_answer + "\ntower one\nacme steel\nY\n";
    request.env["TZ"] = "UTC";
    return request;
}

// Sets a file's last-written time to noon UTC of the date (the runs use
// TZ=UTC).
inline void set_file_date(const std::filesystem::path& path, std::chrono::year_month_day date) {
    using namespace std::chrono;
    std::filesystem::last_write_time(
        path, file_clock::from_sys(system_clock::time_point(sys_days(date) + hours(12))));
}

// The run date as the program shows it in UTC.
inline std::string today_text() {
    std::time_t now = std::time(nullptr);
    std::tm utc = *std::gmtime(&now);
    char text[40];
    std::snprintf(text, sizeof text, "%2d-%02d-%02d", utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_year % 100);
    return text;
}

// The expected report of the small fixture (tests/fixtures/bomreport/report),
// with the run date put in.
inline std::string small_report(const std::string& date) {
    std::string text = e2e::fixture("bomreport/report/small_report.txt");
    for (std::size_t at; (at = text.find("@@DATE@@")) != std::string::npos;)
        text.replace(at, 8, date);
    return e2e::dos(text);
}

// scripted_run, with `change` made to the directory once the dialogue has
// accepted every extract file and before "." ends their list: the files
// that the extraction and the listing page then open may be other files
// than those the dialogue tested (FIFOs that a test serves, say).
inline e2e::run_request scripted_run_changed_after_files(
    const std::vector<std::string>& names, const std::string& output_answer,
    std::function<void(const std::filesystem::path&)> change) {
    e2e::run_request request = scripted_run(names, output_answer);
    request.stdin_bytes.clear();
    for (const auto& name : names)
        request.stdin_bytes += name + "\n";
    e2e::stdin_turn turn;
    turn.prompt = "File name: ";
    turn.count = static_cast<int>(names.size()) + 1;
    turn.action = std::move(change);
    turn.bytes = ".\n" + output_answer + "\ntower one\nacme steel\nY\n";
    request.stdin_turns.push_back(std::move(turn));
    return request;
}

// Puts a FIFO in the place of the file at path (in one rename, so the name
// is never missing).
inline bool replace_by_fifo(const std::filesystem::path& path) {
    std::filesystem::path fifo = path;
    fifo += ".fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return false;
    std::error_code failed;
    std::filesystem::rename(fifo, path, failed);
    return !failed;
}

// The sizes and descriptions of mixed_extract_lines, by category.
inline const char* const extract_sizes[] = {"W8X31",      "W12X26",     "C10X15.3",
                                            "L4X4X1/4",   "WT6X13",     "PIPE 4 STD",
                                            "HSS4X4X1/4", "HSS6X4X3/8", "PL1/2X10"};
inline const char* const extract_descriptions[] = {
    "WIDE FLANGE BEAM", "CHANNEL",          "ANGLE", "STRUCTURAL TEE", "STANDARD PIPE",
    "SQUARE TUBE",      "RECTANGULAR TUBE", "PLATE"};

// Extract lines of which `matching` pass with every category selected, with
// as many that do not pass (lengths below an inch, "(-)" outside
// MISCELLANEOUS) mixed in every tenth line.
inline std::string mixed_extract_lines(int matching, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    char line[200];
    for (int i = 0; i < matching; ++i) {
        int category = 1 + static_cast<int>(random() % 8);
        unsigned whole = 1 + random() % 480;
        unsigned sixteenths = random() % 16;
        if (category == 8)
            std::snprintf(line, sizeof line, "| 8 | %s |  (-) |  0.0, 0.0, %s |\r\n",
                          extract_sizes[8], extract_descriptions[7]);
        else
            std::snprintf(line, sizeof line, "| %d | %s |  %u.%04u |  10.0, 20.0, %s |\r\n",
                          category, extract_sizes[random() % 8], whole, sixteenths * 625,
                          extract_descriptions[category - 1]);
        text += line;
        if (i % 10 == 9)
            text += i % 20 == 19 ? "| 1 | W8X31 |  0.75 |  1.0, 2.0, WIDE FLANGE BEAM |\r\n"
                                 : "| 3 | L4X4 |  (-) |  1.0, 2.0, ANGLE |\r\n";
    }
    return text;
}

// Extract lines that all pass with every category selected, each its own
// item; with distinct descriptions each also has its own description block,
// which makes the report larger than the sort file.
inline std::string item_extract_lines(int count, bool distinct_descriptions = false) {
    std::string text;
    char line[160];
    for (int i = 0; i < count; ++i) {
        if (distinct_descriptions)
            std::snprintf(line, sizeof line, "| 1 | W%05d |  %d.5 |  1.0, 2.0, BEAM %05d |\r\n", i,
                          12 + i % 300, i);
        else
            std::snprintf(line, sizeof line, "| 1 | W%05d |  %d.5 |  1.0, 2.0, BEAM |\r\n", i,
                          12 + i % 300);
        text += line;
    }
    return text;
}

// The names of `count` run files from run `first` on, in their order.
inline std::vector<std::string> run_file_names(int first, int count) {
    std::vector<std::string> names;
    char name[32];
    for (int k = first; k < first + count; ++k) {
        std::snprintf(name, sizeof name, "m___%04d.tmp", k);
        names.push_back(name);
    }
    return names;
}

// The files with a temporary file's name (".tmp") in the run's directory.
inline std::vector<std::string> temporary_files(const e2e::run_result& result) {
    std::vector<std::string> names;
    for (const auto& name : e2e::file_names(result))
        if (name.ends_with(".tmp"))
            names.push_back(name);
    return names;
}

// Gives the run the temporary area as TMPDIR. The Windows program under
// Wine takes its temporary folder from its prefix's settings, not from the
// environment (and Wine keeps its own server's files under TMPDIR): it is
// given none, and the area stays empty.
inline void give_temporary_area(e2e::run_request& request, const std::string& area) {
    if (!e2e::under_wine())
        request.env["TMPDIR"] = area;
}

// A temporary area of the test's own, given to runs: a large run makes its
// private directory there, and none may be left once it ends.
class temporary_area {
  public:
    temporary_area() : scratch_("bomreport_area") {}

    const std::filesystem::path& path() const { return scratch_.path(); }

    void give_to(e2e::run_request& request) const { give_temporary_area(request, path().string()); }

    // The names of what stands in the area.
    std::vector<std::string> entries() const { return names_in(path()); }

    // The names of what stands in a directory, in order; none when it is
    // gone.
    static std::vector<std::string> names_in(const std::filesystem::path& directory) {
        std::vector<std::string> names;
        std::error_code gone;
        for (const auto& entry : std::filesystem::directory_iterator(directory, gone))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The private directory of a run going on, once it holds the named
    // temporary file with `size` bytes; empty when none does within 20 s.
    std::filesystem::path wait_for(const std::string& name, std::uintmax_t size) const {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(20);
        while (steady_clock::now() < deadline) {
            std::error_code failed;
            for (const auto& entry : std::filesystem::directory_iterator(path(), failed)) {
                std::error_code missing;
                if (std::filesystem::file_size(entry.path() / name, missing) == size && !missing)
                    return entry.path();
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return {};
    }

  private:
    e2e::scratch_directory scratch_;
};

}  // namespace bomreport_e2e
