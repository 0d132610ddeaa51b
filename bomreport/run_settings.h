// The run settings: what the console dialogue collected. Filled once by the
// dialogue, read-only for the processing run.
#pragma once

#include <string>
#include <vector>

namespace bomreport {

constexpr int max_input_files = 100;

struct run_settings {
    // Accepted extract file names in the order typed: the typed text in
    // upper case with ".TXT" appended. 1 to 100 entries; duplicates allowed.
    std::vector<std::string> input_file_list;
    // "prn" for the printer, or the typed text in upper case with ".OUT".
    std::string report_destination;
    // First 50 characters of the answers, upper case.
    std::string project_text;
    std::string company_text;
    // The run date, "%2d-%02d-%02d" of month, day and two-digit year.
    std::string date_text;
};

}  // namespace bomreport
