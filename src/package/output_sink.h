// Where the files of a package go as they are produced. A file is opened, written piece by piece
// and closed before the next one opens, so no file has to be held whole in memory; every file is
// counted and hashed as it passes, for the token accounting and the manifest.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "model/ids.h"
#include "model/result.h"
#include "package/package.h"

namespace quarvel::package {

// What a sink knows of one finished file.
struct OutputFileInfo {
  std::uint64_t length = 0;
  std::string sha256;  // lower-case hex
  bool operator==(const OutputFileInfo&) const = default;
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // Starts the file `key`. A key given twice is an error naming it: one text must never replace
  // another.
  Result<Unit, PackageError> open(const std::string& key);
  // Appends to the open file; a failure to store the bytes is reported by close().
  void append(std::string_view bytes);
  // Appends `length` bytes of the closed file `from`, starting at `offset`.
  void append_copy(const std::string& from, std::uint64_t offset, std::uint64_t length);
  Result<OutputFileInfo, PackageError> close();
  // A whole file in one call.
  Result<OutputFileInfo, PackageError> add(const std::string& key, std::string_view bytes);

  // Every closed file by key, in byte order of the keys.
  const std::map<std::string, OutputFileInfo>& files() const { return files_; }
  std::map<std::string, std::uint64_t> lengths() const;

 protected:
  virtual Result<Unit, PackageError> store_open(const std::string& key) = 0;
  virtual void store(std::string_view bytes) = 0;
  // Hands bytes [offset, offset + length) of a closed file to `piece`, in order. A sink that
  // keeps no bytes returns false, and only the length is counted.
  virtual bool read_back(const std::string& key, std::uint64_t offset, std::uint64_t length,
                         const std::function<void(std::string_view)>& piece) = 0;
  virtual Result<Unit, PackageError> store_close() = 0;

 private:
  std::map<std::string, OutputFileInfo> files_;
  std::string open_key_;
  model::Sha256Hasher hasher_;
  std::uint64_t length_ = 0;
  bool hashed_ = true;  // false once bytes were counted without being seen
};

// Keeps every file in memory, as PackageOutputs.
class MemoryOutputs final : public OutputSink {
 public:
  std::map<std::string, std::string> take() { return std::move(outputs_); }

 protected:
  Result<Unit, PackageError> store_open(const std::string& key) override;
  void store(std::string_view bytes) override;
  bool read_back(const std::string& key, std::uint64_t offset, std::uint64_t length,
                 const std::function<void(std::string_view)>& piece) override;
  Result<Unit, PackageError> store_close() override;

 private:
  std::map<std::string, std::string> outputs_;
  std::string* open_ = nullptr;
};

// Keeps nothing but each file's length and digest: for a build that must measure its package
// (the budget check) but will not write it. The digest of a file that took a copy of another is
// not meaningful.
class MeasuredOutputs final : public OutputSink {
 protected:
  Result<Unit, PackageError> store_open(const std::string&) override { return Unit{}; }
  void store(std::string_view) override {}
  bool read_back(const std::string&, std::uint64_t, std::uint64_t,
                 const std::function<void(std::string_view)>&) override {
    return false;
  }
  Result<Unit, PackageError> store_close() override { return Unit{}; }
};

// The error of two files with one key.
PackageError duplicate_output_error(const std::string& key);

}  // namespace quarvel::package
