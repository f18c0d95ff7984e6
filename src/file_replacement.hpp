// Writing a local file that the user named, so that a failed write never harms
// what was there and a finished one looks as if the file had been created in
// place: pulled files and extracted items both go through it.
#pragma once

#include <string>

namespace quorvane::file {

// What the file is written as:
// - a symbolic link is followed (repeatedly, also when it dangles): its target is
//   the file written, and the link stays;
// - an existing regular file is replaced only by commit(): the new content goes
//   to a short-named temporary file in the same folder, which then takes the
//   file's place with its permissions (and, for root, its owner);
// - an existing file of another kind (a device node, a named pipe) cannot be
//   replaced by a file and is written in place; a pipe nobody reads is refused
//   rather than waited for;
// - what creating the file would refuse stays refused: a folder, a missing
//   folder, an existing file without write permission (also for root, for whom
//   the system would not check: a file with no write bit at all is refused).
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Without commit() the temporary file is removed and the original stays.
    ~FileReplacement();

    // Answers 0 or the system error code that makes the file impossible to write.
    int open(std::string path);
    int fd() const { return fd_; }
    // Closes and moves the complete file into place; answers 0 or the error code.
    int commit();

private:
    int folder_ = -1;       // the folder that holds the file written
    std::string name_;      // the file's name in it
    std::string temporary_; // the temporary file's name in it; empty when written in place
    int fd_ = -1;
};

}  // namespace quorvane::file
