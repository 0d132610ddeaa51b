// What the bomreport end-to-end tests share: a scripted dialogue over given
// extract files, and the temporary files a run leaves.
#pragma once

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

// The run files and the sort file left in the run's directory.
inline std::vector<std::string> temporary_files(const e2e::run_result& result) {
    std::vector<std::string> names;
    for (const auto& name : e2e::file_names(result))
        if (name.ends_with(".tmp"))
            names.push_back(name);
    return names;
}

}  // namespace bomreport_e2e
