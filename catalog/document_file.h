// The output file of the catalogue document, in the code page asked for. The document is
// written to a temporary file beside the one named and put in its place only when it is
// complete, so a run that fails half-way leaves the earlier document as it was. Every
// write is checked; a failure throws common::Error with the file's name and the system's
// reason.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/files.h"

namespace catalog {

// Code page of the document as written: CP1251 as the document is built, or the same
// text in UTF-8.
enum class DocumentEncoding { Cp1251, Utf8 };

class DocumentFile {
 public:
  // Opens the document "path" ("-": standard output, written as it goes; a device or a
  // pipe is written in place). Throws common::Error when it cannot be created.
  void open(const std::string& path, DocumentEncoding encoding);
  bool is_open() const { return output_ != nullptr; }

  // Document text in CP1251: one line (its line end is added), or whole lines.
  void line(std::string_view cp1251);
  void text(std::string_view cp1251);

  // Completes the document: flushes it, closes it and puts it in place of the file named.
  void commit();
  // Gives the document up: the temporary file is removed, the file named stays as it was.
  void discard() { output_.reset(); }
  // Whether the document replaces an earlier one (a file of its name was there).
  bool replaces_a_file() const { return output_ != nullptr && output_->replaces_a_file(); }

 private:
  std::unique_ptr<common::ReplacedOutput> output_;
  DocumentEncoding encoding_ = DocumentEncoding::Cp1251;
  std::string converted_;
};

}  // namespace catalog
