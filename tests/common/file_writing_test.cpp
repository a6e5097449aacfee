// Writing whole files, appending, and a file kept open: contents, the rights
// a file ends up with, and the step a failure names.
#include "platform/file_writing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The umask is process-wide, so each test sets 022 and TearDown restores the previous mask.
class FileWritingTest : public ::testing::Test {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    // Keeps only the permission bits. A failed stat records an expectation failure and returns 0
    // from the zeroed struct.
    static unsigned Rights(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    }

    TempDir dir;

private:
    mode_t oldMask_ = 022;
};

TEST_F(FileWritingTest, WholeFileReplacesTheContentAndSetsTheRightsOfAPrivateFile) {
    struct Case {
        const char* name;
        std::optional<unsigned> before;  // rights of the file already there, if any
        FileMode mode;
        unsigned after;
    };
    // A new file gets exactly the mode asked for. An existing file keeps its rights unless it is
    // asked to be private (0600). So 0644 is narrowed to 0600, but 0600 is never widened and 0666
    // stays 0666.
    const Case cases[] = {
        {"new private", std::nullopt, 0600, 0600},
        {"new shared", std::nullopt, 0644, 0644},
        {"shared made private", 0644, 0600, 0600},
        {"private kept private", 0600, 0644, 0600},
        {"wider kept as it is", 0666, 0644, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".xml");
        if (c.before) {
            // The older text is longer than "<a/>\r\n", so the read at 387 also shows no old bytes
            // are left past the new end.
            WriteFile(file, "an older and much longer content than the new one");
            fs::permissions(file, static_cast<fs::perms>(*c.before), fs::perm_options::replace);
        }
        // An empty optional means the write succeeded.
        EXPECT_FALSE(WriteWholeFile(file, "<a/>\r\n", c.mode).has_value());
        EXPECT_EQ(ReadFile(file), "<a/>\r\n");
        EXPECT_EQ(Rights(file), c.after);
    }
}

TEST_F(FileWritingTest, AppendAddsAtTheEndAndCreatesTheFileOnce) {
    const fs::path file = dir / "errori.log";
    EXPECT_FALSE(AppendToFile(file, "uno\r\n", 0644).has_value());
    // The second call asks for 0600, but the file the first call created keeps 0644.
    EXPECT_FALSE(AppendToFile(file, "due\r\n", 0600).has_value());  // an existing file keeps its rights
    EXPECT_EQ(ReadFile(file), "uno\r\ndue\r\n");
    EXPECT_EQ(Rights(file), 0644u);
}

TEST_F(FileWritingTest, ANewFileGetsExactlyItsModeWhateverTheUmask) {
    // Masks up to 0277, which would clear even the owner's write bit, must not change the mode of
    // a new file made by any of the three writers.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        ::umask(mask);
        for (const FileMode mode : {FileMode{0600}, FileMode{0640}, FileMode{0644}}) {
            SCOPED_TRACE(testing::Message() << std::oct << "umask " << mask << ", mode " << mode);
            // The numbers print in decimal, so umask 022 with mode 0644 gives the stem "18-420",
            // and each combination gets its own files.
            const std::string stem = std::to_string(mask) + "-" + std::to_string(mode);
            EXPECT_FALSE(WriteWholeFile(dir / (stem + ".xml"), "x", mode).has_value());
            EXPECT_EQ(Rights(dir / (stem + ".xml")), mode);
            EXPECT_FALSE(AppendToFile(dir / (stem + ".err"), "x", mode).has_value());
            EXPECT_EQ(Rights(dir / (stem + ".err")), mode);
            OutputFile out;
            // Open returns an error code, and false means the file is open.
            EXPECT_FALSE(out.Open(dir / (stem + ".log"), mode));
            EXPECT_EQ(Rights(dir / (stem + ".log")), mode);
        }
    }
}

TEST_F(FileWritingTest, FailuresNameTheStepAndTheSystemError) {
    const fs::path missing = dir / "no such dir" / "file.xml";
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "whole file");
        // The parent directory does not exist, so both functions fail at the open step with "no
        // such file or directory".
        const auto failure = append ? AppendToFile(missing, "x", 0644) : WriteWholeFile(missing, "x", 0644);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->step, FileWriteFailure::Step::Open);
        EXPECT_EQ(failure->error, std::errc::no_such_file_or_directory);
    }
    // /dev/full opens but refuses every write with "no space on device", so the failure is
    // reported at the write step. The check is skipped where the device is absent.
    if (fs::exists("/dev/full")) {
        const auto full = WriteWholeFile("/dev/full", "x", 0644);
        ASSERT_TRUE(full.has_value());
        EXPECT_EQ(full->step, FileWriteFailure::Step::Write);
        EXPECT_EQ(full->error, std::errc::no_space_on_device);
    }
}

TEST_F(FileWritingTest, OutputFileEmptiesOnOpenAndKeepsTheOpenFileWhenAnotherCannotBeOpened) {
    const fs::path first = dir / "vrex20240101.log";
    WriteFile(first, "left over from an earlier start\r\n");
    OutputFile out;
    EXPECT_FALSE(out.IsOpen());
    // Write also returns an error code. True here means the write failed because no file is open.
    EXPECT_TRUE(out.Write("x"));  // nothing open: an error, not a crash

    // Opening empties the leftover content. The 0666 asked for becomes 0644 under umask 022,
    // unlike the exact modes set by WriteWholeFile and AppendToFile.
    ASSERT_FALSE(out.Open(first, 0666));
    EXPECT_EQ(ReadFile(first), "");
    EXPECT_EQ(Rights(first), 0644u) << "the umask applies";
    EXPECT_FALSE(out.Write("riga 1\r\n"));

    // A failed Open returns its error and leaves the earlier file open, so "riga 2" still reaches
    // the first file.
    EXPECT_EQ(out.Open(dir / "no such dir" / "x.log", 0666), std::errc::no_such_file_or_directory);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_FALSE(out.Write("riga 2\r\n"));
    EXPECT_EQ(ReadFile(first), "riga 1\r\nriga 2\r\n");

    OutputFile moved = std::move(out);
    // After the move, the source reports no file open.
    EXPECT_FALSE(out.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    // After Close the write fails, and "lost" never reaches the file.
    EXPECT_TRUE(moved.Write("lost"));
    EXPECT_EQ(ReadFile(first), "riga 1\r\nriga 2\r\n");
}

}  // namespace
}  // namespace corvano
