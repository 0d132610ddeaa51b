// What markquant's end-to-end tests of the pair and of the job directory's
// lock share: the lock's name and text, and a run of one record over an
// old pair.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace markquant_e2e {

inline const char* const lock_name = "l___0000.tmp";

// One length row of size 6, 120 inches: in run mode "I" one quantity
// record and one mark record.
inline const char* const one_record = "'3','6','120',1,0,'A'\r\n";
inline const char* const one_record_quant = "1\r\n1\r\n6\r\nA\r\n10'-0''\r\n";
inline const char* const one_record_mark = "1\r\n1.000000\r\n0.000000\r\n";

inline const std::map<std::string, std::string> old_pair = {{"quant.in", "old quant\r\n"},
                                                            {"mark.in", "old mark\r\n"}};

inline e2e::run_request markquant_request() {
    e2e::run_request request;
    request.program = e2e::program_path("markquant");
    request.args = {"I"};
    request.files = old_pair;
    request.files["parts.txt"] = one_record;
    return request;
}

// A lock file as a run writes it.
inline std::string lock_text(const std::string& host, const char* system, unsigned long process,
                             long long taken) {
    return "host=" + host + "\r\nsystem=" + system + "\r\npid=" + std::to_string(process) +
           "\r\ntaken=" + std::to_string(taken) + "\r\n";
}

// The run ended normally, its pair in place of the old one, and nothing of
// it or of the lock left.
inline void expect_new_pair(e2e::run_result& result) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(e2e::file_names(result),
              (std::vector<std::string>{"mark.in", "parts.txt", "quant.in"}));
    EXPECT_EQ(result.files["quant.in"], one_record_quant);
    EXPECT_EQ(result.files["mark.in"], one_record_mark);
}

}  // namespace markquant_e2e
