#pragma once
// Writing files: a whole file at once, bytes appended to a file, and a file
// kept open that lines are added to. Every write goes on until all bytes are
// out (a short write or an interrupted call is resumed).
//
// Failures come back as the step that failed and the system's error code, so
// that the caller words its own message; nothing here logs or throws.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace corvano {

struct FileWriteFailure {
    enum class Step { Open, Narrow, Write, Close };
    Step step;
    std::error_code error;
};

// Permission bits of a file these functions create: exactly these, whatever
// the process's umask (they are set again once the file is created).
// A mode with no group or other bits marks a private file: one that already
// exists is narrowed to it too, since truncating keeps a file's old rights.
using FileMode = unsigned;

// Makes `path` hold exactly `bytes`: created when missing, emptied otherwise.
std::optional<FileWriteFailure> WriteWholeFile(const std::filesystem::path& path, std::string_view bytes,
                                               FileMode mode);

// Adds `bytes` at the end of `path`, created when missing. The file is opened
// in append mode, so writers in other processes never overwrite each other.
std::optional<FileWriteFailure> AppendToFile(const std::filesystem::path& path, std::string_view bytes,
                                             FileMode mode);

// A file opened once, emptied, and written piece by piece until closed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties `path`; the error code of the failure, or none.
    std::error_code Open(const std::filesystem::path& path, FileMode mode);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all of `bytes`; the error code of the failure, or none.
    std::error_code Write(std::string_view bytes);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace corvano
