#include "report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "categories.h"
#include "fatal.h"
#include "record_sort.h"

namespace bomreport {
namespace {

namespace fs = std::filesystem;

std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}
std::string underscores(std::size_t count) {
    return std::string(count, '_');
}

// Expected report text is written with plain line feeds; the report has
// CR LF.
std::string dos(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

// A sort record made by hand: category digits, description padded to 75,
// size padded to 20, length text and its NUL, zeros behind.
sort_record make_record(int category, const std::string& description, const std::string& size,
                        const std::string& length) {
    sort_record record{};
    std::string text = (category < 10 ? " " : "") + std::to_string(category);
    text += description.substr(0, 75) + blanks(75 - std::min<std::size_t>(75, description.size()));
    text += size + blanks(20 - size.size());
    text += length;
    std::copy(text.begin(), text.end(), record.bytes);
    return record;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Creates an extract file last written at noon, local time, of the date.
void make_input_file(const std::string& name, int year, int month, int day) {
    write_file(name, "| 1 | W8X31 |  150.25 |  10.0, 20.0, WIDE FLANGE BEAM |\r\n");
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    auto written = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(name, std::chrono::file_clock::from_sys(written));
}

// The message of the fatal ending of the call, or "" when it returns.
std::string fatal_message(const std::function<void()>& call) {
    try {
        call();
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status(), 1);
        return e.message();
    }
    return "";
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Runs in a scratch directory of its own, with the temporary area (TMPDIR)
// in its folder "area".
class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_up_category_map();
        std::random_device seed;
        directory_ = fs::temp_directory_path() /
                     ("report_test_" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(directory_ / "area");
        const char* area = std::getenv("TMPDIR");
        previous_area_ = area ? std::optional<std::string>(area) : std::nullopt;
        setenv("TMPDIR", (directory_ / "area").c_str(), 1);
        previous_ = fs::current_path();
        fs::current_path(directory_);
        settings_.report_destination = "TOWER.OUT";
        settings_.project_text = "TOWER ONE";
        settings_.company_text = "ACME STEEL";
        settings_.date_text = " 3-05-90";
    }
    void TearDown() override {
        runs_.reset();
        if (previous_area_)
            setenv("TMPDIR", previous_area_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    void use_files(int count) {
        settings_.input_file_list.clear();
        for (int i = count; i >= 1; --i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d.TXT", i);
            make_input_file(name, 1990, 3, 5);
            settings_.input_file_list.push_back(name);
        }
    }

    // The report of the records through the in-memory way: kept in the
    // store and sorted there.
    std::string table_report(const std::vector<sort_record>& records) {
        record_store store;
        for (const auto& record : records) {
            store.next_block() = record;
            store.add();
        }
        report_from_table(settings_, store, heads_in_order(store));
        return read_file(settings_.report_destination);
    }

    // The run set of the sort-file way, opened afresh once its directory
    // is gone.
    run_set& runs() {
        if (!runs_ || !runs_->directory.made()) {
            runs_.reset();
            runs_ = open_run_set();
        }
        return *runs_;
    }

    // Creates the sort file as the merge does, left open in the run set.
    void write_sort_file(const std::vector<sort_record>& records, const std::string& tail = "") {
        std::string bytes;
        for (const auto& record : records)
            bytes.append(record.bytes, sizeof record.bytes);
        bytes += tail;
        std::FILE* stream = runs().sort_file.create(runs().directory, "s___0000.tmp");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    }
    std::string sort_file_path() { return runs().directory.path_of("s___0000.tmp"); }

    void report_from_sort_file() { bomreport::report_from_sort_file(settings_, runs()); }

    fs::path directory_;
    fs::path previous_;
    std::optional<std::string> previous_area_;
    run_settings settings_;
    std::unique_ptr<run_set> runs_;
};

// The names in the current directory.
std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The heads of a category page, worked out from the layout rules.
std::string page_header(const std::string& category, int page) {
    std::string page_text = std::to_string(page);
    return "\fSTRUCTURAL BILL OF MATERIALS FOR " + category + "\n\n" + "PROJECT: TOWER ONE" +
           blanks(47) + "DATE:  3-05-90\n" + "COMPANY: ACME STEEL" + blanks(46) +
           "PAGE: " + blanks(8 - page_text.size()) + page_text + "\n" + underscores(79) + "\n" +
           "      |\n" + " ITEM | DESCRIPTION\n" + "  NO  | QUANTITY               SIZE\n" +
           underscores(6) + "|" + underscores(72) + "\n";
}

std::vector<sort_record> small_fixture() {
    return {
        make_record(1, "WIDE FLANGE BEAM", "W10X49", "12"),
        make_record(1, "WIDE FLANGE BEAM", "W8X31", "150.25"),
        make_record(1, "WIDE FLANGE BEAM", "W8X31", "35.3"),
        make_record(3, "ANGLE", "L4X4X1/2", "24.5"),
        make_record(8, "BOLT", "3/4X2", "(-)"),
        make_record(8, "BOLT", "3/4X2", "(-)"),
        make_record(8, "WASHER", "3/4", "(-)"),
    };
}

// The listing page of at most 35 files, worked out from the layout rules,
// with the rows of the names (each a line feed and the row) and its end.
std::string listing_page(const std::string& rows) {
    return "\fSTRUCTURAL BILL OF MATERIALS - INPUT FILE LISTING\n\n"
           "PROJECT: TOWER ONE" +
           blanks(47) + "DATE:  3-05-90\n" + "COMPANY: ACME STEEL" + blanks(46) +
           "PAGE:        A\n" + underscores(79) + "\n" + blanks(25) + "|" + blanks(27) + "|" +
           "\nFILE NAME       DATE     |  FILE NAME       DATE     |  FILE NAME       DATE\n" +
           underscores(25) + "|" + underscores(27) + "|" + underscores(25) + "\n" + blanks(25) +
           "|" + blanks(15) + rows + "\n";
}

// The report of small_fixture() for BEAMS2.TXT and BEAMS1.TXT.
std::string small_fixture_report() {
    std::string listing =
        listing_page("\nBEAMS1.TXT      6-01-87  |" + std::string("\nBEAMS2.TXT     12-24-03  |"));
    std::string beams = page_header("BEAMS", 1) + "      |\n      |\n      | WIDE FLANGE BEAM" +
                        blanks(55) + "\n" +
                        // 12 inches: one foot.
                        "00001 |      1'- 0\"" + blanks(9) + "   W10X49" + blanks(14) + "\n" +
                        // 150.25 + 35.3 inches: 2404 + 565 = 2969 sixteenths.
                        "00002 |     15'- 5 9/16\"" + blanks(4) + "   W8X31" + blanks(15) + "\n";
    std::string angles = page_header("ANGLES", 2) + "      |\n      |\n      | ANGLE" + blanks(66) +
                         "\n" + "00003 |      2'- 0 1/2\"" + blanks(5) + "   L4X4X1/2" +
                         blanks(12) + "\n";
    std::string miscellaneous = page_header("MISCELLANEOUS", 3) + "      |\n      |\n      | BOLT" +
                                blanks(67) + "\n" + "00004 | 2" + blanks(19) + "   3/4X2" +
                                blanks(15) + "\n" + "      |\n      |\n      | WASHER" +
                                blanks(65) + "\n" + "00005 | 1" + blanks(19) + "   3/4" +
                                blanks(17) + "\n";
    return dos(listing + beams + angles + miscellaneous + "\f");
}

TEST_F(ReportTest, SmallReportFromTheTableByteForByte) {
    make_input_file("BEAMS2.TXT", 2003, 12, 24);
    make_input_file("BEAMS1.TXT", 1987, 6, 1);
    settings_.input_file_list = {"BEAMS2.TXT", "BEAMS1.TXT"};
    EXPECT_EQ(table_report(small_fixture()), small_fixture_report());
}

TEST_F(ReportTest, SortFileWayGivesTheSameReportDropsAShortLastRecordAndDeletesTheFile) {
    make_input_file("BEAMS2.TXT", 2003, 12, 24);
    make_input_file("BEAMS1.TXT", 1987, 6, 1);
    settings_.input_file_list = {"BEAMS2.TXT", "BEAMS1.TXT"};
    for (std::size_t tail : {0, 1, 120}) {
        SCOPED_TRACE(tail);
        write_sort_file(small_fixture(), std::string(tail, 'X'));
        report_from_sort_file();
        EXPECT_EQ(read_file(settings_.report_destination), small_fixture_report());
        // The sort file went, and its directory after it.
        EXPECT_FALSE(runs_->directory.made());
        EXPECT_TRUE(fs::is_empty(directory_ / "area"));
    }
}

TEST_F(ReportTest, ErrorsEndTheRunWithTheirMessage) {
    use_files(1);
    EXPECT_EQ(fatal_message([&] { report_from_sort_file(); }),
              "\nError opening sort file for read");
    EXPECT_FALSE(fs::exists("TOWER.OUT")) << "the sort file is opened before the destination";

    std::vector<sort_record> records = {make_record(1, "BEAM", "W8X31", "12")};
    settings_.report_destination = "NO_SUCH_DIRECTORY/TOWER.OUT";
    EXPECT_EQ(fatal_message([&] { table_report(records); }),
              "\nError opening NO_SUCH_DIRECTORY/TOWER.OUT for write");
    // A directory at the destination is not replaced.
    fs::create_directory("DIRECTORY.OUT");
    settings_.report_destination = "DIRECTORY.OUT";
    EXPECT_EQ(fatal_message([&] { table_report(records); }),
              "\nError opening DIRECTORY.OUT for write");
    EXPECT_TRUE(fs::is_directory("DIRECTORY.OUT"));
    fs::remove("DIRECTORY.OUT");

    // A run that fails after the report was opened leaves the old report as
    // it was and no new file.
    settings_.report_destination = "TOWER.OUT";
    write_file("TOWER.OUT", "the report before\r\n");
    const std::vector<std::string> before = directory_names();
    settings_.input_file_list.push_back("GONE.TXT");
    EXPECT_EQ(fatal_message([&] { table_report(records); }), "Error opening file GONE.TXT");
    EXPECT_EQ(read_file("TOWER.OUT"), "the report before\r\n");
    EXPECT_EQ(directory_names(), before);
}

TEST_F(ReportTest, SortFileIsReadThroughTheStreamItWasWrittenWith) {
    // Its name removed and a directory put there meanwhile: the report is
    // still made of the run's own records, and the directory stays.
    make_input_file("BEAMS2.TXT", 2003, 12, 24);
    make_input_file("BEAMS1.TXT", 1987, 6, 1);
    settings_.input_file_list = {"BEAMS2.TXT", "BEAMS1.TXT"};
    write_sort_file(small_fixture());
    const std::string sort_file = sort_file_path();
    fs::remove(sort_file);
    fs::create_directory(sort_file);
    report_from_sort_file();
    EXPECT_EQ(read_file(settings_.report_destination), small_fixture_report());
    EXPECT_TRUE(fs::is_directory(sort_file));
}

TEST_F(ReportTest, ReportReplacesALinkAndKeepsTheModeOfAFile) {
    use_files(1);
    std::vector<sort_record> records = {make_record(1, "BEAM", "W8X31", "12")};
    // A link at the destination is replaced, never written through.
    write_file("PRECIOUS.TXT", "the operator's own file\r\n");
    fs::create_symlink("PRECIOUS.TXT", "LINK.OUT");
    fs::create_symlink("/dev/full", "FULL.OUT");
    for (const char* name : {"LINK.OUT", "FULL.OUT"}) {
        SCOPED_TRACE(name);
        settings_.report_destination = name;
        EXPECT_EQ(fatal_message([&] { table_report(records); }), "");
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_EQ(read_file(name).substr(0, 4), "\fSTR");
    }
    EXPECT_EQ(read_file("PRECIOUS.TXT"), "the operator's own file\r\n");

    // The permission bits of a file that stood there carry over, whatever
    // the umask; a new report gets 0666 less the umask.
    write_file("KEPT.OUT", "old");
    fs::permissions("KEPT.OUT", fs::perms(0604));
    mode_t previous = ::umask(077);
    settings_.report_destination = "KEPT.OUT";
    table_report(records);
    settings_.report_destination = "NEW.OUT";
    table_report(records);
    ::umask(previous);
    EXPECT_EQ(fs::status("KEPT.OUT").permissions(), fs::perms(0604));
    EXPECT_EQ(fs::status("NEW.OUT").permissions(), fs::perms(0600));
    EXPECT_EQ(read_file("KEPT.OUT"), read_file("NEW.OUT"));
}

TEST_F(ReportTest, ErrorInTheReportLeavesTheSortFileToTheRunSet) {
    // The report does not delete the sort file of a run that fails; the
    // run set's end, as the failure unwinds, removes it with its directory.
    use_files(1);
    write_sort_file({make_record(1, "BEAM", "W8X31", "12")});
    settings_.input_file_list.push_back("GONE.TXT");
    EXPECT_EQ(fatal_message([&] { report_from_sort_file(); }), "Error opening file GONE.TXT");
    EXPECT_TRUE(fs::exists(sort_file_path()));
    runs_.reset();
    EXPECT_TRUE(fs::is_empty(directory_ / "area"));
}

TEST_F(ReportTest, SortFileWithoutAWholeRecordGivesOnlyTheListingPage) {
    use_files(1);
    write_sort_file({}, std::string(100, 'X'));
    report_from_sort_file();
    std::string report = read_file("TOWER.OUT");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\f'), 2);
    EXPECT_EQ(report.substr(report.size() - 4), "|\r\n\f");
    EXPECT_TRUE(fs::is_empty(directory_ / "area"));
}

// Pages of a report: the text between form feeds, split into lines (CR LF
// checked and removed).
std::vector<std::vector<std::string>> report_pages(const std::string& report) {
    std::string text;
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\n') {
            EXPECT_TRUE(i > 0 && report[i - 1] == '\r') << "bare line feed at " << i;
            text.pop_back();
        }
        text += report[i];
    }
    std::vector<std::vector<std::string>> pages;
    std::size_t start = 0;
    while ((start = text.find('\f', start)) != std::string::npos) {
        std::size_t end = text.find('\f', start + 1);
        std::string page = text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        pages.push_back(split_lines(page));
        start = end;
    }
    return pages;
}

std::string item_size(int number) {
    char size[16];
    std::snprintf(size, sizeof size, "S%03d", number);
    return size;
}

// Records of one description with the given number of distinct sizes.
void add_items(std::vector<sort_record>& records, const std::string& description, int items) {
    for (int i = 1; i <= items; ++i)
        records.push_back(make_record(1, description, item_size(i), "12"));
}

TEST_F(ReportTest, ItemLineBreaksThePageAboveLineCountFiftyEight) {
    use_files(1);
    // A fresh page with one description block holds 46 item lines; the 47th
    // begins a new page that repeats the header and the description block.
    std::vector<sort_record> records;
    add_items(records, "PLATE", 47);
    auto pages = report_pages(table_report(records));
    ASSERT_EQ(pages.size(), 4u);  // listing, two category pages, closing form feed
    const auto& first = pages[1];
    ASSERT_EQ(first.size(), 58u);
    EXPECT_EQ(first.back().substr(0, 8), "00046 | ");
    const auto& second = pages[2];
    ASSERT_EQ(second.size(), 13u);
    EXPECT_EQ(second[0], "STRUCTURAL BILL OF MATERIALS FOR BEAMS");
    EXPECT_EQ(second[3], "COMPANY: ACME STEEL" + blanks(46) + "PAGE:        2");
    EXPECT_EQ(second[11], "      | PLATE" + blanks(66));
    EXPECT_EQ(second[12], "00047 |      1'- 0\"" + blanks(9) + "   S047" + blanks(16));
    EXPECT_TRUE(pages[3].empty());
}

TEST_F(ReportTest, DescriptionBlockBreaksThePageAboveLineCountFiftyFive) {
    use_files(1);
    struct page_break_case {
        int first_items;
        // Lines of the first category page, and where the second block stands.
        std::size_t first_page_lines;
        std::size_t second_block_page;
    };
    // 42 items leave line_count at 55: the block and its first item still
    // fit, the second item moves on. 43 leave it at 56: the block moves on.
    for (const page_break_case& c : {page_break_case{42, 58, 1}, page_break_case{43, 55, 2}}) {
        SCOPED_TRACE(c.first_items);
        std::vector<sort_record> records;
        add_items(records, "PLATE", c.first_items);
        add_items(records, "ROD", 2);
        auto pages = report_pages(table_report(records));
        ASSERT_EQ(pages.size(), 4u);
        EXPECT_EQ(pages[1].size(), c.first_page_lines);
        std::string rod_block = "      | ROD" + blanks(68);
        const auto& block_page = pages[c.second_block_page];
        EXPECT_NE(std::find(block_page.begin(), block_page.end(), rod_block), block_page.end());
        // The second page always starts with the ROD block under its header.
        ASSERT_GE(pages[2].size(), 12u);
        EXPECT_EQ(pages[2][11], rod_block);
        EXPECT_EQ(pages[2].back().substr(0, 13),
                  (c.first_items == 42 ? "00044 |      " : "00045 |      "));
    }
}

TEST_F(ReportTest, ListingPageColumns) {
    struct listing_case {
        int files;
        std::string bar_line;
        std::string first_row;
        std::string last_row;
    };
    const std::string date = " 3-05-90  |";
    const listing_case cases[] = {
        {35, blanks(25) + "|" + blanks(15), "F001.TXT" + blanks(7) + date,
         "F035.TXT" + blanks(7) + date},
        {36, blanks(25) + "|" + blanks(27) + "|",
         "F001.TXT" + blanks(7) + date + "  F036.TXT" + blanks(7) + date,
         "F035.TXT" + blanks(7) + date},
        {71, blanks(25) + "|" + blanks(27) + "|",
         "F001.TXT" + blanks(7) + date + "  F036.TXT" + blanks(7) + date +
             "  F071.TXT        3-05-90",
         "F035.TXT" + blanks(7) + date + "  F070.TXT" + blanks(7) + date},
    };
    for (const listing_case& c : cases) {
        SCOPED_TRACE(c.files);
        use_files(c.files);
        auto pages = report_pages(table_report({make_record(1, "BEAM", "W8X31", "12")}));
        const auto& listing = pages[0];
        ASSERT_EQ(listing.size(), 9u + 35u);
        EXPECT_EQ(listing[8], c.bar_line);
        EXPECT_EQ(listing[9], c.first_row);
        EXPECT_EQ(listing[43], c.last_row);
    }
}

TEST_F(ReportTest, LongNameWidensItsField) {
    make_input_file("A_VERY_LONG_NAME.TXT", 1990, 3, 5);
    settings_.input_file_list = {"A_VERY_LONG_NAME.TXT"};
    auto pages = report_pages(table_report({make_record(1, "BEAM", "W8X31", "12")}));
    EXPECT_EQ(pages[0][9], "A_VERY_LONG_NAME.TXT 3-05-90  |");
}

// A listing row is a line feed, the name, the date in ten places and a
// bar: a typed path of 500 bytes or more makes a line of 512 or more, past
// the report's buffer for one formatted line. Every byte of the row must
// still be written, once.
TEST_F(ReportTest, ListingRowsOfLongPathsAreWrittenWhole) {
    for (std::size_t length : {499, 500, 501, 2000}) {
        SCOPED_TRACE(length);
        // Folders of 99 letters, then the file's name with its suffix.
        std::string name;
        while (length - name.size() > 120)
            name += std::string(99, 'D') + "/";
        name += std::string(length - name.size() - 4, 'F') + ".TXT";
        ASSERT_EQ(name.size(), length);
        fs::create_directories(fs::path(name).parent_path());
        make_input_file(name, 1990, 3, 5);
        settings_.input_file_list = {name};
        std::string report = table_report({make_record(1, "BEAM", "W8X31", "12")});
        std::string listing = report.substr(0, report.find("\fSTRUCTURAL BILL OF MATERIALS FOR"));
        EXPECT_EQ(listing, dos(listing_page("\n" + name + " 3-05-90  |")));
    }
}

TEST_F(ReportTest, NamesSortByUnsignedByteCodeWithABeginningFirst) {
    const std::string high = "\xC9TUDE.TXT";
    for (const std::string& name :
         {high, std::string("Z.TXT"), std::string("A.TXT.TXT"), std::string("A.TXT")})
        make_input_file(name, 1990, 3, 5);
    settings_.input_file_list = {high, "Z.TXT", "A.TXT.TXT", "A.TXT"};
    auto pages = report_pages(table_report({make_record(1, "BEAM", "W8X31", "12")}));
    const auto& listing = pages[0];
    ASSERT_EQ(listing.size(), 13u);
    const std::string date = " 3-05-90  |";
    EXPECT_EQ(listing[9], "A.TXT" + blanks(10) + date);
    EXPECT_EQ(listing[10], "A.TXT.TXT" + blanks(6) + date);
    EXPECT_EQ(listing[11], "Z.TXT" + blanks(10) + date);
    EXPECT_EQ(listing[12], high + blanks(6) + date);
}

TEST_F(ReportTest, ItemNumbersWrapToZeroAfter65535AndPagesRunOn) {
    use_files(1);
    // 65,537 items of one description; every page, the first included,
    // holds 46 item lines, so the last page is page 1425 with 33 of them.
    std::vector<sort_record> records;
    for (int i = 1; i <= 65537; ++i) {
        char size[16];
        std::snprintf(size, sizeof size, "S%05d", i);
        records.push_back(make_record(1, "PLATE", size, "12"));
    }
    write_sort_file(records);
    report_from_sort_file();
    std::string report = read_file("TOWER.OUT");
    auto item = [](const std::string& number, const std::string& size) {
        return "\r\n" + number + " |      1'- 0\"" + blanks(12) + size + blanks(14) + "\r\n";
    };
    EXPECT_NE(report.find(item("65535", "S65535")), std::string::npos);
    EXPECT_NE(report.find(item("00000", "S65536")), std::string::npos);
    std::string last = item("00001", "S65537") + "\f";
    ASSERT_GE(report.size(), last.size());
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
    auto pages = report_pages(report);
    ASSERT_EQ(pages.size(), 1427u);  // listing, 1425 category pages, closing form feed
    EXPECT_EQ(pages[1425][3], "COMPANY: ACME STEEL" + blanks(46) + "PAGE:     1425");
    EXPECT_EQ(pages[1425].size(), 12u + 33u);  // 9 header lines, the block, the items
}

TEST_F(ReportTest, DescriptionsShowSeventyOneCharactersButCompareOnAllSeventyFive) {
    use_files(1);
    std::string shown(71, 'D');
    std::vector<sort_record> records = {
        make_record(1, shown + "AAAA", "W8X31", "12"),
        make_record(1, shown + "AAAB", "W8X31", "12"),
    };
    auto pages = report_pages(table_report(records));
    const auto& page = pages[1];
    ASSERT_EQ(page.size(), 17u);
    EXPECT_EQ(page[11], "      | " + shown);
    EXPECT_EQ(page[15], "      | " + shown);
    EXPECT_EQ(page[12].substr(0, 5), "00001");
}

TEST_F(ReportTest, LineFeedInsideAFieldGoesOutAsCarriageReturnLineFeed) {
    use_files(1);
    std::string report = table_report({make_record(1, "TWO\nLINES", "W8X31", "12")});
    EXPECT_NE(report.find("      | TWO\r\nLINES" + blanks(62) + "\r\n"), std::string::npos);
}

TEST_F(ReportTest, UnmappedCategoryNumbersPrintUnderTheFirstCategoryAndItemsRunOn) {
    use_files(1);
    std::vector<sort_record> records = {
        make_record(0, "ZERO", "A", "12"),
        make_record(9, "NINE", "A", "12"),
        make_record(42, "FORTY-TWO", "A", "12"),
    };
    auto pages = report_pages(table_report(records));
    ASSERT_EQ(pages.size(), 5u);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(pages[page][0], "STRUCTURAL BILL OF MATERIALS FOR BEAMS");
        EXPECT_EQ(pages[page][3].substr(65), "PAGE:        " + std::to_string(page));
        EXPECT_EQ(pages[page][12].substr(0, 5), "0000" + std::to_string(page));
    }
}

TEST_F(ReportTest, PieceCountsOfMiscellaneous) {
    use_files(1);
    std::vector<sort_record> records;
    for (int i = 0; i < 1234; ++i)
        records.push_back(make_record(8, "NUT", "3/4", "(-)"));
    records.push_back(make_record(8, "NUT", "7/8", "12.5"));
    auto pages = report_pages(table_report(records));
    ASSERT_EQ(pages[1].size(), 14u);
    EXPECT_EQ(pages[1][12], "00001 | 1234" + blanks(16) + "   3/4" + blanks(17));
    EXPECT_EQ(pages[1][13], "00002 | 1" + blanks(19) + "   7/8" + blanks(17));
}

}  // namespace
}  // namespace bomreport
