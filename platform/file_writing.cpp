/*
 * Writes files through raw descriptors. OpenCreating opens or creates a path with an exact mode.
 * WriteWholeFile and AppendToFile then push all bytes through WriteAll and close the descriptor,
 * while OutputFile keeps its descriptor for repeated writes. Failures come back as a
 * FileWriteFailure naming the step, or as a bare error code from OutputFile.
 */
#include "platform/file_writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvano {
namespace {

// Must be called straight after the failing system call, before anything else can change errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

// E.g. 0600 & 077 is 0, so private; 0640 & 077 is 040, so not private.
bool IsPrivate(FileMode mode) { return (mode & 077) == 0; }

std::error_code WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        // A regular file never takes nothing without an error; should one,
        // stop rather than spin.
        if (written == 0) return std::make_error_code(std::errc::io_error);
        // A short write, e.g. 3 of 10 bytes, drops the 3 written and loops for the remaining 7.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::optional<FileWriteFailure> WriteAndClose(int fd, std::string_view bytes, bool narrow, FileMode mode) {
    // Every failure before the final close still closes the descriptor, so the caller never owns
    // it after this call.
    const auto fail = [fd](FileWriteFailure::Step step, std::error_code error) {
        ::close(fd);
        return FileWriteFailure{step, error};
    };
    // An existing file reached by OpenCreating's plain open keeps its old rights; fchmod brings
    // them down to mode. For a file just created it sets the same mode again.
    if (narrow && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(FileWriteFailure::Step::Narrow, LastError());
    if (const std::error_code error = WriteAll(fd, bytes)) return fail(FileWriteFailure::Step::Write, error);
    // Close is the last step, so its failure is reported without a second close.
    if (::close(fd) != 0) return FileWriteFailure{FileWriteFailure::Step::Close, LastError()};
    return std::nullopt;
}

// Opens `path` with `flags`, creating it when missing. A file this call
// creates gets exactly `mode`, whatever the process's umask (which may only
// have narrowed it, or widened nothing): set again once it is open. The
// descriptor, or -1 with errno set.
int OpenCreating(const std::filesystem::path& path, int flags, FileMode mode) {
    // At most ten rounds of create-or-open, so a file removed again and again cannot loop forever;
    // after ten the result is -1 with errno from the last open.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // O_EXCL lets only the call that creates the file reach the fchmod below, so an existing
        // file's mode is left alone here.
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
        if (fd >= 0) {
            // The mode given to open is reduced by the umask; fchmod sets it exactly.
            if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        // EEXIST means the file is there: fall through to a plain open without O_CREAT.
        if (errno != EEXIST) return -1;
        fd = ::open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        // Removed between the two opens (a rotation): create it again.
    }
    return -1;
}

}  // namespace

std::optional<FileWriteFailure> WriteWholeFile(const std::filesystem::path& path, std::string_view bytes,
                                               FileMode mode) {
    // O_TRUNC empties an existing file, and a private mode then narrows its rights in
    // WriteAndClose.
    const int fd = OpenCreating(path, O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return FileWriteFailure{FileWriteFailure::Step::Open, LastError()};
    return WriteAndClose(fd, bytes, IsPrivate(mode), mode);
}

std::optional<FileWriteFailure> AppendToFile(const std::filesystem::path& path, std::string_view bytes,
                                             FileMode mode) {
    const int fd = OpenCreating(path, O_WRONLY | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0) return FileWriteFailure{FileWriteFailure::Step::Open, LastError()};
    // Appending never narrows an existing file; only a file created here gets mode.
    return WriteAndClose(fd, bytes, false, mode);
}

OutputFile::~OutputFile() { Close(); }

// The moved-from object is left at -1, so its destructor closes nothing.
OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first, so it does not leak.
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::error_code OutputFile::Open(const std::filesystem::path& path, FileMode mode) {
    const int fd = OpenCreating(path, O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return LastError();
    // The old descriptor is closed only after the new open succeeds, so a failed Open leaves the
    // previous file open and usable.
    Close();
    fd_ = fd;
    return {};
}

std::error_code OutputFile::Write(std::string_view bytes) {
    // Writing with no open file reports bad_file_descriptor instead of using descriptor -1.
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return WriteAll(fd_, bytes);
}

void OutputFile::Close() {
    // exchange sets fd_ to -1 before closing, so a second Close or the destructor does nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace corvano
