/*
 * Tests the dialogue's parts one at a time: answer reading, the yes/no question, project and
 * company, date text, upper case, the file test and the name listing. Answers are typed ahead into
 * a temporary file held by scripted_console, the code under test runs on its streams, and the test
 * then reads back the prompts and whatever input is left. The file test works on real files,
 * links, FIFOs and a socket in a scratch directory of its own.
 */
#include "dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fatal.h"

namespace bomreport {
namespace {

// The flush and rewind are needed between writing a stream and reading it back. Reading goes to
// the end, so a second call starts over and returns the whole text again.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        text.push_back(static_cast<char>(c));
    return text;
}

// A console whose answers are typed ahead in a file and whose output and
// error streams are files that the test reads back.
class scripted_console {
  public:
    // The answers are written and read through the same stream, so it goes back to the start
    // before the code under test sees it.
    explicit scripted_console(const std::string& answers)
        : input_(std::tmpfile()), output_(std::tmpfile()), errors_(std::tmpfile()) {
        std::fwrite(answers.data(), 1, answers.size(), input_);
        std::rewind(input_);
    }
    // Closing a stream from tmpfile also deletes its file, so the tests leave nothing behind.
    ~scripted_console() {
        std::fclose(input_);
        std::fclose(output_);
        std::fclose(errors_);
    }
    // A copy would hold the same three streams and close them a second time.
    scripted_console(const scripted_console&) = delete;
    scripted_console& operator=(const scripted_console&) = delete;

    // The console only borrows the streams, so it must not be used after this object is gone.
    console terminal() const { return console{input_, output_, errors_}; }
    std::string output() const { return contents(output_); }
    std::string errors() const { return contents(errors_); }
    // What is left unread of the answers.
    std::string rest() const {
        // Reading goes on from where the code under test stopped, without a rewind, and uses up
        // the input; a second call would return an empty text.
        std::string text;
        for (int c = std::getc(input_); c != EOF; c = std::getc(input_))
            text.push_back(static_cast<char>(c));
        return text;
    }

  private:
    std::FILE* input_;
    std::FILE* output_;
    std::FILE* errors_;
};

const char end_of_input_message[] = "\nEnd of input before the dialogue was complete\n";

TEST(ReadAnswerLine, EndOfInputEndsTheRunWithStatusOne) {
    scripted_console script("last");
    // The last line counts although it has no line end, so it takes a second read to meet the end
    // of input.
    EXPECT_EQ(read_answer_line(script.terminal()), "last");
    try {
        read_answer_line(script.terminal());
        FAIL() << "no fatal ending";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_EQ(e.message(), end_of_input_message);
    }
}

TEST(YesNoReader, FirstCharacterOfTheAnswerLineCounts) {
    struct case_ {
        std::string typed;
        bool answer;
        int retries;
        std::string rest;
    };
    // Each rejected line costs one retry. In the row with four, "1", "?", "x" and a tab before "Y"
    // all fail on their first character, and "yes" is accepted. The explicit length of 5 keeps the
    // leading NUL, which is rejected like any other character.
    const std::vector<case_> cases = {
        {"Y\n", true, 0, ""},
        {"y\r\nnext\r\n", true, 0, "next\r\n"},
        {"Yes please\nno\n", true, 0, "no\n"},
        {"no thanks\n", false, 0, ""},
        {"N", false, 0, ""},
        {" y\nn\n", false, 1, ""},
        {"\ny\n", true, 1, ""},
        {"\r\n\r\nN\r\n", false, 2, ""},
        {"1\n?\nx\n\tY\nyes\n", true, 4, ""},
        {std::string("\0y\nY\n", 5), true, 1, ""},
        {"\xd9\nn\n", false, 1, ""},
    };
    for (const auto& c : cases) {
        scripted_console script(c.typed);
        EXPECT_EQ(yes_no_reader(script.terminal()), c.answer) << c.typed;
        std::string retries;
        for (int i = 0; i < c.retries; ++i)
            retries += "Please enter Y or N: ";
        EXPECT_EQ(script.output(), retries) << c.typed;
        // Lines after the accepted answer must still be there for the next question.
        EXPECT_EQ(script.rest(), c.rest) << c.typed;
    }
}

TEST(YesNoReader, EndOfInputAfterARetryEndsTheRun) {
    // The blank before "y" makes the first answer invalid, so the prompt appears once before the
    // missing second line ends the run.
    scripted_console script(" y\n");
    EXPECT_THROW(yes_no_reader(script.terminal()), fatal_exit);
    EXPECT_EQ(script.output(), "Please enter Y or N: ");
}

TEST(ProjectAndCompany, KeepTheFirstFiftyCharactersInUpperCase) {
    // The four full groups with their hyphens take 44 characters, so the cut at 50 falls after the
    // sixth letter of the fifth group, at "EFGHIJ". The company's bytes outside ASCII must come
    // through unchanged.
    const std::string sixty = "abcdefghij-klmnopqrst-uvwxyz0123-456789ABCD-efghijklmn-opqrs";
    ASSERT_EQ(sixty.size(), 60u);
    scripted_console script(sixty + "\r\nAcme Steel & Co. \xe9t\xc3\xa9\n");
    run_settings settings;
    project_and_company(script.terminal(), settings);
    EXPECT_EQ(settings.project_text, "ABCDEFGHIJ-KLMNOPQRST-UVWXYZ0123-456789ABCD-EFGHIJ");
    EXPECT_EQ(settings.company_text, "ACME STEEL & CO. \xe9T\xc3\xa9");
    EXPECT_EQ(script.output(), "\nEnter PROJECT: \nEnter COMPANY: ");
}

TEST(ProjectAndCompany, EmptyAnswersGiveEmptyTextsAndNothingIsTrimmed) {
    scripted_console script("\n  x  \n");
    run_settings settings;
    project_and_company(script.terminal(), settings);
    EXPECT_EQ(settings.project_text, "");
    EXPECT_EQ(settings.company_text, "  X  ");
}

TEST(DateText, MonthPaddedWithABlankDayAndYearWithAZero) {
    struct case_ {
        int year, month, day;
        const char* text;
    };
    const std::vector<case_> cases = {
        {1990, 3, 5, " 3-05-90"},  {2025, 12, 21, "12-21-25"}, {2000, 1, 1, " 1-01-00"},
        {2009, 10, 9, "10-09-09"}, {1999, 9, 30, " 9-30-99"},
    };
    for (const auto& c : cases) {
        std::tm local{};
        // The table holds calendar years and months, while std::tm counts years from 1900 and
        // months from 0.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        EXPECT_EQ(date_text(local), c.text);
    }
    // The clock's value cannot be known here, so only the length is checked.
    EXPECT_EQ(date_text_now().size(), 8u);
}

TEST(UpperCase, ChangesTheLettersAToZOnly) {
    EXPECT_EQ(upper_case(std::string("beams-1 z\xe4\xfa{`\0a", 12)),
              std::string("BEAMS-1 Z\xe4\xfa{`\0A", 12));
}

TEST(FileOpens, OnlyARegularFileCountsAndNothingIsReadOrWaitedFor) {
    namespace fs = std::filesystem;
    // The clock reading in the name keeps separate runs from sharing a directory.
    fs::path directory =
        fs::temp_directory_path() /
        ("bomreport_file_opens_test_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(directory / "SUB.TXT");
    std::ofstream(directory / "EMPTY.TXT").close();
    std::ofstream(directory / "BEAMS.TXT") << "| 1 | W8X31 |  150.25 |  10.0, 20.0, BEAM |\r\n";
    // The target is relative, so it is looked up in the link's own directory. The link counts as a
    // regular file because it leads to one.
    fs::create_symlink("BEAMS.TXT", directory / "LINK.TXT");
    // A FIFO without a writer would hang an open that waits; one with a
    // writer and bytes in it would lose a byte to a test that reads.
    ASSERT_EQ(::mkfifo((directory / "LONELY.TXT").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((directory / "FED.TXT").c_str(), 0600), 0);
    // Open for both reading and writing, this descriptor is itself the FIFO's writer, and it keeps
    // the byte written below waiting inside.
    int fed = ::open((directory / "FED.TXT").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fed, 0);
    ASSERT_EQ(::write(fed, "|", 1), 1);
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_name = (directory / "SOCKET.TXT").string();
    // sun_path is a short fixed array, and strcpy needs room for the name and its NUL. A temporary
    // directory with too long a path stops the test here.
    ASSERT_LT(socket_name.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_name.c_str());
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct open_case {
        std::string name;
        bool opens;
    };
    const open_case cases[] = {
        {(directory / "EMPTY.TXT").string(), true},
        {(directory / "BEAMS.TXT").string(), true},
        {(directory / "LINK.TXT").string(), true},
        {(directory / "SUB.TXT").string(), false},
        {(directory / "MISSING.TXT").string(), false},
        {(directory / "LONELY.TXT").string(), false},
        {(directory / "FED.TXT").string(), false},
        {socket_name, false},
        {"/dev/null", false},
    };
    for (const open_case& c : cases)
        EXPECT_EQ(file_opens(c.name), c.opens) << c.name;
    char byte = 0;
    // The byte must still be in the FIFO after the file test has looked at it. The descriptor does
    // not block, so a lost byte would show as a failed read, not as a hang.
    EXPECT_EQ(::read(fed, &byte, 1), 1);
    EXPECT_EQ(byte, '|');
    ::close(fed);
    ::close(socket);
    fs::remove_all(directory);
}

TEST(PrintInputFileList, ThreeNamesToARowEachPaddedToTwelveColumns) {
    run_settings settings;
    scripted_console empty("");
    print_input_file_list(empty.terminal(), settings);
    // An empty list still prints the heading and one line end.
    EXPECT_EQ(empty.output(), "Input files: \n");

    // "A.TXT" is filled up with 7 blanks to 12 columns, "CHANNELS1.TXT" has 13 characters and is
    // neither cut nor padded, and the fourth name opens a second row.
    settings.input_file_list = {"A.TXT", "BEAMS.TXT", "CHANNELS1.TXT", "D.TXT"};
    scripted_console four("");
    print_input_file_list(four.terminal(), settings);
    EXPECT_EQ(four.output(),
              "Input files: \n\tA.TXT       \tBEAMS.TXT   \tCHANNELS1.TXT\n\tD.TXT       \n");
}

}  // namespace
}  // namespace bomreport
