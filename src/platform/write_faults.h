// write_faults.h - a disk that fails on purpose, for tests: every write() of the
// shared-file layer (WriteWhole, and so ReplacementFile::Write and the file writers) goes
// through WriteThroughFaults, which a test can make fail at a chosen write with a chosen
// errno, so that a full disk or an I/O error is tried without root or a small mount.
//
// The faults are installed process-wide, as one pointer: the writes happen deep inside
// operations that are given no object to carry them. Nothing installs faults outside
// tests; with none installed a write is a plain write().
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

// Faults installed for the lifetime of the object (one at a time; the previous one is
// put back at the end). Counts from its installation; not meant for writes of several
// threads at once.
class WriteFaults {
 public:
  enum class Rule {
    // The at-th write() from now (counting from 1) fails with error; the others go through.
    NthWrite,
    // The file system takes `at` more bytes from now, then every write fails with error:
    // the write that crosses the limit is cut short, as on a disk that fills.
    AfterBytes,
  };

  WriteFaults(Rule rule, long long at, int error);
  ~WriteFaults();
  WriteFaults(const WriteFaults&) = delete;
  WriteFaults& operator=(const WriteFaults&) = delete;

  // How many writes were made to fail so far.
  long long Failed() const { return failed_; }

  // write(), or the fault this object is set to give.
  ssize_t Write(int fd, const void* data, std::size_t size);

 private:
  const bool byCount_;
  const long long at_;
  const int error_;
  long long writes_ = 0;
  long long bytes_ = 0;
  long long failed_ = 0;
  WriteFaults* previous_;
};

// The one way the shared-file layer writes: write(), or the installed faults.
ssize_t WriteThroughFaults(int fd, const void* data, std::size_t size);

}  // namespace platform
