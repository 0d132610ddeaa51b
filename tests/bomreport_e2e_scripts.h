// What the bomreport end-to-end tests share: a scripted dialogue over given
// extract files, and the temporary files a run leaves.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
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

// The run files, the sort file and the lock left in the run's directory.
inline std::vector<std::string> temporary_files(const e2e::run_result& result) {
    std::vector<std::string> names;
    for (const auto& name : e2e::file_names(result))
        if (name.ends_with(".tmp"))
            names.push_back(name);
    return names;
}

// A directory of its own outside the run's directory, for a stub print
// spooler and what it prints or logs; removed with everything in it.
class scratch_directory {
  public:
    scratch_directory() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("bomreport_lp_" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes an executable shell script under the name.
    void write_script(const std::string& name, const std::string& body) const {
        std::ofstream(path_ / name) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path_ / name, std::filesystem::perms::owner_all);
    }

    // The bytes of a file in the directory; empty when there is none.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace bomreport_e2e
