/*
 * Checks how a run's end becomes an exit status and a message. Each small work function ends in
 * one way, and the table pairs it with the status and the exact error text expected. Temporary
 * files stand in for the console's streams, so the text can be read back; the removal of
 * registered files is not checked.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "fatal.h"

namespace bomreport {
namespace {

// What the run's work does in each case.
int ends_well(const console&) {
    return 0;
}
int ends_by_fatal(const console&) {
    fatal("\nError writing merge file");
}
int runs_out_of_memory(const console&) {
    throw std::bad_alloc();
}
int grows_a_text_too_long(const console&) {
    // A std::length_error is not a std::bad_alloc, so it must come out as an internal error.
    throw std::length_error("basic_string::_M_create");
}
int throws_something_else(const console&) {
    throw 7;
}

TEST(RunWithFatalEnds, EveryExceptionEndsTheRunWithItsMessageAndStatus) {
    const struct {
        const char* what;
        int (*work)(const console&);
        int status;
        std::string errors;
    } cases[] = {
        {"a run that ends well", ends_well, 0, ""},
        {"fatal()", ends_by_fatal, 1, "\nError writing merge file"},
        {"std::bad_alloc", runs_out_of_memory, 1, "\nOut of memory"},
        {"std::length_error", grows_a_text_too_long, 1, "\nInternal error"},
        {"no std::exception", throws_something_else, 1, "\nInternal error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* output = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        ASSERT_NE(output, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_EQ(run_with_fatal_ends(console{nullptr, output, errors}, c.work), c.status);
        // Going back to the start is also what C requires between writing a stream and reading it.
        std::rewind(errors);
        std::string written;
        // An int keeps EOF distinct from a byte of value 255.
        for (int ch; (ch = std::fgetc(errors)) != EOF;)
            written += static_cast<char>(ch);
        std::fclose(errors);
        std::fclose(output);
        EXPECT_EQ(written, c.errors);
    }
}

}  // namespace
}  // namespace bomreport
