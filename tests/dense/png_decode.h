// A PNG reader for tests, independent of the renderer: it walks the chunks, checks each CRC with
// zlib's crc32 and inflates the image data with zlib's uncompress.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::testing {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string ihdr;                      // the 13 data bytes
  std::string palette;                   // PLTE data
  std::vector<std::string> chunk_types;  // in file order
  std::string filtered;                  // inflated IDAT data: per row a filter byte, then pixels

  unsigned char pixel(std::uint32_t x, std::uint32_t y) const {
    return static_cast<unsigned char>(filtered[std::size_t{y} * (width + 1) + 1 + x]);
  }
};

inline std::uint32_t read_be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// Decodes `file`; on failure returns false with the reason in `why`.
inline bool decode_png(std::string_view file, DecodedPng& out, std::string& why) {
  if (!file.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    why = "bad signature";
    return false;
  }
  std::string idat;
  std::size_t at = 8;
  while (at < file.size()) {
    if (file.size() - at < 12) {
      why = "truncated chunk";
      return false;
    }
    const std::uint32_t length = read_be32(file, at);
    if (file.size() - at - 12 < length) {
      why = "chunk longer than the file";
      return false;
    }
    const std::string_view type = file.substr(at + 4, 4);
    const std::string_view data = file.substr(at + 8, length);
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data() + at + 4),
              static_cast<uInt>(length + 4));
    if (crc != read_be32(file, at + 8 + length)) {
      why = "CRC mismatch in " + std::string(type);
      return false;
    }
    out.chunk_types.emplace_back(type);
    if (type == "IHDR") out.ihdr = std::string(data);
    if (type == "PLTE") out.palette = std::string(data);
    if (type == "IDAT") idat += data;
    at += 12 + length;
  }
  if (out.ihdr.size() != 13) {
    why = "no IHDR";
    return false;
  }
  out.width = read_be32(out.ihdr, 0);
  out.height = read_be32(out.ihdr, 4);
  const std::size_t expected = (std::size_t{out.width} + 1) * out.height;
  // One byte of room more than expected, so that excess data shows as a wrong length.
  out.filtered.assign(expected + 1, '\0');
  uLongf produced = static_cast<uLongf>(out.filtered.size());
  const int status =
      uncompress(reinterpret_cast<Bytef*>(out.filtered.data()), &produced,
                 reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size()));
  if (status != Z_OK || produced != expected) {
    why = "IDAT inflates to " + std::to_string(produced) + " bytes, status " +
          std::to_string(status) + "; expected " + std::to_string(expected);
    return false;
  }
  out.filtered.resize(expected);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    if (out.filtered[std::size_t{y} * (out.width + 1)] != 0) {
      why = "row " + std::to_string(y) + " does not use filter 0";
      return false;
    }
  }
  return true;
}

}  // namespace quarvel::testing
