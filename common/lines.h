// The one reader of text files line by line, for every program: card files, catalogue
// records, station lists, second-solution CSV, alias tables, settings.
//
// A line ends at LF, CR LF or a lone CR (files from old systems); the line end is not part
// of the line, and a last line without one is a line too. A UTF-8 byte-order mark at the
// start is no part of the first line. A line keeps at most keep() bytes (1 MB unless set):
// its full length is still counted, so that a file without line ends (a binary file, a
// device) is read in bounded memory. A read error is an Error with the system's reason,
// never taken for the end of the file.
//
//   common::LineReader in;
//   if (!in.open(path)) throw common::Error(common::cannot_open(path, "station file", in.open_error()));
//   while (in.next()) use(in.line(), in.number());
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class LineReader {
 public:
  // Bytes of a line kept unless keep() says otherwise: far beyond the columns of every
  // record of the system.
  static constexpr std::size_t DEFAULT_KEPT = 1 << 20;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens a file for reading from its beginning. False when it cannot be opened, is a
  // directory, or its first bytes cannot be read (so that such a file is refused before
  // any output of a run is touched); open_error() then says why (the system's reason,
  // for example "No such file or directory").
  bool open(const std::string& path);
  // Reads an already open descriptor (standard input), named `name` in messages; it is
  // not closed by us.
  void attach(int fd, const std::string& name);
  // Reads bytes held in memory (a fuzz target's input, a file read whole); they must
  // outlive the reader. line() is then a view into them.
  void open_memory(std::string_view bytes, const std::string& name);
  // Reads the first bytes of a descriptor given by attach() now, as open() does for a
  // file. False when the read fails; open_error() then says why.
  bool check_readable();
  void close();
  bool is_open() const { return fd_ >= 0 || memory_; }
  // Reading a descriptor given by attach() (standard input), not a file opened by name.
  bool is_stream() const { return fd_ >= 0 && !owned_; }
  const std::string& name() const { return name_; }
  const std::string& open_error() const { return open_error_; }
  // Exchange two readers with everything they hold (file, position, line).
  void swap(LineReader& other) noexcept;

  // The longest line kept whole, bytes; a longer one is cut (see cut()).
  void keep(std::size_t bytes) { keep_ = bytes; }
  std::size_t keep() const { return keep_; }

  // Reads the next line; false at the end of the file. A read error throws an Error
  // "<name>, line <n>: cannot be read: <reason>".
  bool next();
  std::string_view line() const { return memory_ ? view_ : std::string_view(line_); }
  int number() const { return number_; }           // of the current line, from 1
  std::size_t length() const { return length_; }   // of the current line before cutting
  bool cut() const { return length_ > line().size(); }
  bool has_line_end() const { return has_line_end_; }  // false for a last line without one

 private:
  int read_block();
  bool fill();  // more bytes into the block; false at the end; throws on a read error
  void take(const char* bytes, std::size_t n);  // bytes of the current line

  int fd_ = -1;
  bool owned_ = false;
  bool memory_ = false;     // reading bytes in memory: memory_bytes_ holds them all
  bool at_start_ = true;    // nothing read yet: a byte-order mark may follow
  bool after_cr_ = false;   // the last line ended at a CR: a LF right after it belongs to it
  bool ended_ = false;
  bool has_line_end_ = true;
  std::string name_;
  std::string open_error_;
  std::string line_;        // the current line (its first keep_ bytes), read from a file
  std::string_view view_;   // the current line, read from memory
  std::size_t length_ = 0;  // its whole length
  std::size_t keep_ = DEFAULT_KEPT;
  std::string block_;            // bytes read from the file and not yet taken
  std::string_view memory_bytes_;  // the bytes given to open_memory()
  std::size_t taken_ = 0;        // of the block
  int number_ = 0;
};

// The lines of a text held in memory, by the rules of LineReader, as views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace common
