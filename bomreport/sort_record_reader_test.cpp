#include "sort_record_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bomreport {
namespace {

namespace fs = std::filesystem;

// A file of these bytes, opened for reading, unbuffered as a temporary
// file's stream is; closed and removed with the test.
class bytes_file {
  public:
    explicit bytes_file(const std::string& bytes, const char* mode = "rb") {
        std::random_device seed;
        path_ = fs::temp_directory_path() /
                ("sort_record_reader_test." + std::to_string(seed()) + std::to_string(seed()));
        std::FILE* out = std::fopen(path_.string().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        stream_ = std::fopen(path_.string().c_str(), mode);
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    ~bytes_file() {
        std::fclose(stream_);
        fs::remove(path_);
    }
    bytes_file(const bytes_file&) = delete;
    bytes_file& operator=(const bytes_file&) = delete;
    std::FILE* stream() const { return stream_; }

  private:
    fs::path path_;
    std::FILE* stream_ = nullptr;
};

// Records of distinct bytes, a chunk that is no multiple of a record (so
// that records straddle chunks) and one that is, and a tail short of a
// whole record: every whole record comes back in order, and one that the
// reader calls in the same chunk as the one before leaves that one whole.
TEST(SortRecordReader, GivesEveryWholeRecordAcrossChunks) {
    std::mt19937 random(18);
    for (std::size_t chunk : {300u, 2 * 121u + 1, 3 * 121u, 16u * 1024}) {
        for (std::size_t tail : {0u, 1u, 120u}) {
            SCOPED_TRACE(std::to_string(chunk) + " " + std::to_string(tail));
            std::string bytes;
            for (std::size_t n = 0; n < 40 * sort_record_size + tail; ++n)
                bytes.push_back(static_cast<char>(random()));
            bytes_file file(bytes);
            std::vector<char> buffer(chunk + sort_record_size);
            sort_record_reader reader(file.stream(), buffer);
            const sort_record* before = nullptr;
            std::size_t records = 0;
            std::size_t same_chunk = 0;
            while (const sort_record* record = reader.read()) {
                ASSERT_EQ(std::string(record->bytes, sort_record_size),
                          bytes.substr(records * sort_record_size, sort_record_size));
                if (reader.same_chunk()) {
                    ++same_chunk;
                    ASSERT_EQ(std::string(before->bytes, sort_record_size),
                              bytes.substr((records - 1) * sort_record_size, sort_record_size));
                }
                before = record;
                ++records;
            }
            EXPECT_EQ(records, 40u);
            EXPECT_FALSE(reader.failed());
            EXPECT_EQ(reader.read(), nullptr);
            // Chunks of several records give some in the chunk before.
            if (chunk >= 3 * sort_record_size) {
                EXPECT_GT(same_chunk, 0u);
            }
        }
    }
}

TEST(SortRecordReader, TellsTheEndFromAFailedRead) {
    std::vector<char> buffer(300 + sort_record_size);
    {
        bytes_file empty("");
        sort_record_reader reader(empty.stream(), buffer);
        EXPECT_EQ(reader.read(), nullptr);
        EXPECT_FALSE(reader.failed());
    }
    {
        bytes_file short_of_one(std::string(sort_record_size - 1, 'x'));
        sort_record_reader reader(short_of_one.stream(), buffer);
        EXPECT_EQ(reader.read(), nullptr);
        EXPECT_FALSE(reader.failed());
    }
    {
        // A stream open for writing only: its reads fail.
        bytes_file write_only(std::string(5 * sort_record_size, 'x'), "ab");
        sort_record_reader reader(write_only.stream(), buffer);
        EXPECT_EQ(reader.read(), nullptr);
        EXPECT_TRUE(reader.failed());
    }
}

}  // namespace
}  // namespace bomreport
