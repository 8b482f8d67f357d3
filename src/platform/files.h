// files.h - file operations on program paths, and the process-wide file slots.
//
// Every open takes a file slot: the lowest number from 1 not in use, given back on close.
// The logs name these numbers, so an operation that fails to open a file still reports
// the slot it took for the attempt. All handles are closed by their destructors.
//
// Reading, a line ends at CR LF, at a lone CR or at a lone LF, and at the end of the
// file; the line break is not part of the line. Writing, every line ends with CR LF.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A file slot held for the lifetime of the object.
class FileSlot {
 public:
  FileSlot();
  ~FileSlot();
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  int Number() const { return number_; }

 private:
  int number_;
};

// An open descriptor handed to a reader, which closes it.
struct AdoptedDescriptor {
  int fd;
};

// Reads a file line by line, in large blocks.
class LineReader {
 public:
  explicit LineReader(std::string_view programPath);
  explicit LineReader(AdoptedDescriptor file);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Slot() const { return slot_.Number(); }

  // The next line; the view stays valid until the next call. False at the end of the
  // file or on a read error.
  bool ReadLine(std::string_view& line);
  // True when the last ReadLine failed on an error rather than at the end of the file.
  bool Failed() const { return failed_; }

 private:
  bool Fill();

  FileSlot slot_;
  int fd_ = -1;
  bool failed_ = false;
  bool eof_ = false;
  std::string buffer_;
  std::size_t start_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // bytes of buffer_ in use
  bool skipLf_ = false;    // the last line ended at a CR at the end of a block
  std::string long_;       // a line that outgrew one block
  std::string current_;    // the line handed out when it is not in buffer_
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t nextCr_ = 0, nextLf_ = 0;  // next CR and LF at or after start_, or kNone
  bool scannedCr_ = false, scannedLf_ = false;
};

// Writes a file. Append creates the file when missing; Create replaces its content.
class FileWriter {
 public:
  enum class Mode { Append, Create };
  FileWriter(std::string_view programPath, Mode mode);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Slot() const { return slot_.Number(); }
  int Descriptor() const { return fd_; }

  // Writes all bytes with as few write() calls as the kernel allows; false on any error.
  bool Write(std::string_view bytes);
  // Closes now; false when the close reports an error (a lost write).
  bool Close();
  bool Failed() const { return failed_; }

 private:
  FileSlot slot_;
  int fd_ = -1;
  bool failed_ = false;
};

// An ordinary file (not a folder) exists at the path.
bool IsFile(std::string_view programPath);
bool IsFolder(std::string_view programPath);

// The file's name as its folder lists it (without the folder); empty when missing.
std::string ListedName(std::string_view programPath);

// Local date and time of the last modification; false when missing.
bool ModificationTime(std::string_view programPath, std::tm& when);

// Moves a file onto the target, replacing any file already there (a peer's move never
// replaces: use this only where that is the intent); across file systems by copying.
bool RenameOver(std::string_view from, std::string_view to);

bool DeleteFile(std::string_view programPath);

// open() of the file a program path names, with the host's flags (O_CLOEXEC added);
// -1 on failure. For the few callers that need the descriptor itself.
int OpenHostFile(std::string_view programPath, int flags, int mode = 0666);

}  // namespace platform
