// PDF files for the object-model reader's tests, built in memory: numbered objects with a
// correct cross-reference table, optional Flate streams, and a decompression bomb.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarvel::pdf::om_testing {

struct PdfObject {
  std::uint32_t number = 0;
  std::string body;
};

// The objects in the order given, an xref table and a trailer whose /Root is object 1.
inline std::string write_pdf(const std::vector<PdfObject>& objects,
                             const std::string& trailer_extra = "") {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<std::uint32_t, std::size_t> offsets;
  std::uint32_t size = 1;
  for (const PdfObject& object : objects) {
    offsets[object.number] = out.size();
    out += std::to_string(object.number) + " 0 obj\n" + object.body + "\nendobj\n";
    size = std::max(size, object.number + 1);
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (std::uint32_t n = 1; n < size; ++n) {
    char line[21];
    const auto it = offsets.find(n);
    std::snprintf(line, sizeof line, "%010zu %05d %c \n", it == offsets.end() ? 0 : it->second,
                  it == offsets.end() ? 65535 : 0, it == offsets.end() ? 'f' : 'n');
    out.append(line, 20);
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string stream(const std::string& data, const std::string& dict_extra = "") {
  return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data +
         "\nendstream";
}

inline std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

inline std::string flate_stream(const std::string& data, const std::string& dict_extra = "") {
  return stream(deflate(data), " /Filter /FlateDecode" + dict_extra);
}

// Flate data that inflates to `prefix` followed by `mebibytes` MiB of zero bytes. Each MiB
// after the first compresses to the same bytes, so the bomb is built by repetition; its
// checksum is never reached by a reader that stops early.
inline std::string flate_bomb(const std::string& prefix, std::size_t mebibytes) {
  z_stream z{};
  deflateInit(&z, 9);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  auto pump = [&](const std::string& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string chunk;
    char buffer[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      chunk.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    return chunk;
  };
  out += pump(prefix, Z_NO_FLUSH);
  out += pump(zeros, Z_SYNC_FLUSH);
  out += pump(zeros, Z_SYNC_FLUSH);
  const std::string repeated = pump(zeros, Z_SYNC_FLUSH);
  for (std::size_t i = 3; i < mebibytes; ++i) out += repeated;
  deflateEnd(&z);
  return out;
}

// Catalog 1, page tree 2 and one page per content stream (3, 5, ... with content 4, 6, ...).
// `page_extra` goes into every page dictionary, `extra` objects follow.
inline std::string pages_pdf(const std::vector<std::string>& contents,
                             const std::string& page_extra = " /MediaBox [0 0 612 792]",
                             const std::vector<PdfObject>& extra = {},
                             const std::string& trailer_extra = "") {
  std::vector<PdfObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(3 + 2 * i);
    kids += std::to_string(page) + " 0 R ";
    objects.push_back({page, "<< /Type /Page /Parent 2 0 R" + page_extra + " /Contents " +
                                 std::to_string(page + 1) + " 0 R >>"});
    objects.push_back({page + 1, stream(contents[i])});
  }
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                            std::to_string(contents.size()) + " >>"});
  objects.insert(objects.end(), extra.begin(), extra.end());
  return write_pdf(objects, trailer_extra);
}

}  // namespace quarvel::pdf::om_testing
