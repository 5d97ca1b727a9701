// The catalogue document written through a replaced output, converted to UTF-8 when asked.
#include "catalog/document_file.h"

#include "cards/encoding.h"

namespace catalog {

void DocumentFile::open(const std::string& path, DocumentEncoding encoding) {
  output_.reset();
  encoding_ = encoding;
  output_ = std::make_unique<common::ReplacedOutput>(path);
}

void DocumentFile::text(std::string_view cp1251) {
  if (output_ == nullptr || cp1251.empty()) return;
  if (encoding_ == DocumentEncoding::Utf8) {
    converted_ = cards::cp1251_to_utf8(cp1251);
    output_->write(converted_);
  } else {
    output_->write(cp1251);
  }
}

void DocumentFile::line(std::string_view cp1251) {
  text(cp1251);
  text("\n");
}

void DocumentFile::commit() {
  if (output_ == nullptr) return;
  output_->commit();
  output_.reset();
}

}  // namespace catalog
