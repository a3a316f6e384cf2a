/*
 * Carries out the bookkeeping common to every sink: open, append and close track the open file's
 * key, length and SHA-256, then record them in files_ on close, while the virtual store hooks and
 * read_back decide where the bytes go. Calls run open, then any appends or copies, then close, one
 * file at a time, because key, length and hasher are single fields. MemoryOutputs keeps each file
 * as a string in a map and points open_ at the entry being written.
 */
#include "package/output_sink.h"

#include <algorithm>
#include <utility>

namespace quarvel::package {

PackageError duplicate_output_error(const std::string& key) {
  return package_error::Io{"assemble package outputs", key, "two package files have the same key"};
}

Result<Unit, PackageError> OutputSink::open(const std::string& key) {
  // A key that was already closed is refused before store_open runs, so the backend never sees it.
  if (files_.contains(key)) return make_err(duplicate_output_error(key));
  if (auto opened = store_open(key); !opened.ok()) return opened;
  open_key_ = key;
  length_ = 0;
  // hashed_ is reset so that a copy made into an earlier file does not mark this one.
  hashed_ = true;
  return Unit{};
}

void OutputSink::append(std::string_view bytes) {
  // Empty pieces are skipped: there is nothing to hash, count or store.
  if (bytes.empty()) return;
  hasher_.update(bytes);
  length_ += bytes.size();
  store(bytes);
}

void OutputSink::append_copy(const std::string& from, std::uint64_t offset, std::uint64_t length) {
  // If the backend can hand the bytes back, they pass through append and are hashed like any
  // others. Otherwise only the length grows and hashed_ drops, so close reports an empty digest.
  if (!read_back(from, offset, length, [this](std::string_view piece) { append(piece); })) {
    length_ += length;
    hashed_ = false;
  }
}

Result<OutputFileInfo, PackageError> OutputSink::close() {
  std::string digest = hasher_.finish_hex();
  if (auto closed = store_close(); !closed.ok()) return make_err(std::move(closed).error());
  // An empty sha256 marks a file whose bytes were not all seen.
  OutputFileInfo info{length_, hashed_ ? std::move(digest) : std::string()};
  files_.emplace(std::move(open_key_), info);
  open_key_.clear();
  return info;
}

Result<OutputFileInfo, PackageError> OutputSink::add(const std::string& key,
                                                     std::string_view bytes) {
  if (auto opened = open(key); !opened.ok()) return make_err(std::move(opened).error());
  append(bytes);
  return close();
}

std::map<std::string, std::uint64_t> OutputSink::lengths() const {
  std::map<std::string, std::uint64_t> out;
  // emplace_hint at end() fits because files_ iterates in ascending key order, the same order the
  // new map uses.
  for (const auto& [key, info] : files_) out.emplace_hint(out.end(), key, info.length);
  return out;
}

Result<Unit, PackageError> MemoryOutputs::store_open(const std::string& key) {
  // operator[] creates an empty entry for a new key. The pointer stays valid while other keys are
  // added later, because std::map never moves its nodes.
  open_ = &outputs_[key];
  return Unit{};
}

void MemoryOutputs::store(std::string_view bytes) {
  open_->append(bytes);
}

bool MemoryOutputs::read_back(const std::string& key, std::uint64_t offset, std::uint64_t length,
                              const std::function<void(std::string_view)>& piece) {
  const auto it = outputs_.find(key);
  if (it == outputs_.end()) return false;
  const std::string_view bytes = it->second;
  // Clamps the range to the stored bytes and still returns true. Example: size 10, offset 8,
  // length 5 hands over bytes 8 and 9; an offset past the end yields an empty piece.
  const std::uint64_t start = std::min<std::uint64_t>(offset, bytes.size());
  piece(bytes.substr(start, std::min<std::uint64_t>(length, bytes.size() - start)));
  return true;
}

Result<Unit, PackageError> MemoryOutputs::store_close() {
  open_ = nullptr;
  return Unit{};
}

}  // namespace quarvel::package
