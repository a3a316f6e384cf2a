// Raster, zlib stream and PNG chunks of dense pages. The only file that includes zlib.
#include "dense/png.h"

#include <zlib.h>

#include <algorithm>

#include "dense/font.h"

namespace quarvel::dense {

namespace {

// Most significant byte first, as PNG needs: 13 becomes 00 00 00 0D.
void append_u32_be(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xFF));
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Reflected bit-at-a-time CRC without the final complement, so calls can be chained over type and
// data without joining them.
std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
  for (const char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return crc;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// Background, body text, separator rows, heading text.
constexpr std::string_view kPalette =
    "\xFF\xFF\xFF"
    "\x11\x18\x27"
    "\x9C\xA3\xAF"
    "\x1D\x4E\xD8";

}  // namespace

std::uint32_t png_crc32(std::string_view bytes) {
  return crc32_update(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

void write_png_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  out.append(type);
  out.append(data);
  // The CRC covers type and data, not the length.
  const std::uint32_t crc = crc32_update(crc32_update(0xFFFFFFFFu, type), data) ^ 0xFFFFFFFFu;
  append_u32_be(out, crc);
}

std::string filtered_image_data(const DenseLayout& layout, const DenseGeometryProfile& g) {
  // One filter byte ahead of each row's pixel indices.
  const std::size_t stride = std::size_t{g.page_w_px} + 1;
  // Every byte starts as 0: the filter byte of each row and the background index alike.
  std::string data(stride * g.page_h_px, '\0');
  for (std::uint32_t row = 0; row < layout.grid.rows; ++row) {
    for (std::uint32_t column = 0; column < layout.grid.columns; ++column) {
      const DenseCell& cell = layout.at(row, column);
      if (cell.code_point == U' ') continue;  // the space glyph sets no pixel
      const Glyph glyph = glyph_for(cell.code_point);
      // Cell origin in 64 bits so the products cannot overflow: margin 12, cell width 6 and column
      // 3 give x0 30; row 2 with cell height 10 gives y0 12 + 1 + 20 = 33, one pixel below the
      // cell top.
      const std::uint64_t x0 = std::uint64_t{g.margin_px} + std::uint64_t{column} * g.cell_w_px;
      const std::uint64_t y0 = std::uint64_t{g.margin_px} + 1 + std::uint64_t{row} * g.cell_h_px;
      for (std::uint32_t r = 0; r < glyph.size(); ++r) {
        const std::uint64_t y = y0 + r;
        // Glyph pixels past the bottom or right edge are dropped.
        if (y >= g.page_h_px) break;
        for (std::uint32_t k = 0; k < 5; ++k) {
          // Each glyph row is a five-bit mask whose bit 0x10 is the leftmost pixel.
          if ((glyph[r] & (0x10u >> k)) == 0) continue;
          const std::uint64_t x = x0 + k;
          if (x >= g.page_w_px) break;
          // The + 1 skips the row's filter byte; the stored value is the cell's palette index.
          data[y * stride + 1 + x] = static_cast<char>(cell.palette);
        }
      }
    }
  }
  return data;
}

std::optional<std::string> zlib_compress_best(std::string_view data) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return std::nullopt;
  // Input and output go through zlib in pieces that fit its 32-bit counters.
  constexpr std::size_t kInPiece = std::size_t{1} << 30;
  constexpr std::size_t kOutPiece = std::size_t{1} << 18;
  std::string out;
  std::size_t fed = 0;
  int status = Z_OK;
  int flush = Z_NO_FLUSH;
  do {
    // Empty input gives a zero piece and Z_FINISH at once, still one complete stream.
    const std::size_t piece = std::min(kInPiece, data.size() - fed);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
    stream.avail_in = static_cast<uInt>(piece);
    fed += piece;
    flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      const std::size_t before = out.size();
      // The output grows by 256 KiB per deflate call and is cut back to what was written; the
      // inner loop goes on while a call fills its whole piece, since more output may be pending.
      out.resize(before + kOutPiece);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      stream.avail_out = static_cast<uInt>(kOutPiece);
      status = deflate(&stream, flush);
      out.resize(before + kOutPiece - stream.avail_out);
    } while (status != Z_STREAM_ERROR && stream.avail_out == 0);
  } while (status != Z_STREAM_ERROR && flush != Z_FINISH);
  deflateEnd(&stream);
  // Only a stream that reached its end counts; deflateEnd has already freed zlib's state on every
  // path past init.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string assemble_png(std::uint32_t width, std::uint32_t height, std::string_view zlib_stream) {
  std::string ihdr;
  append_u32_be(ihdr, width);
  append_u32_be(ihdr, height);
  ihdr += std::string_view("\x08\x03\x00\x00\x00", 5);  // depth 8, palette, deflate, no interlace
  std::string png;
  // Exact size: 8-byte signature, IHDR 12 + 13, PLTE 12 + 12, IDAT 12 + stream, IEND 12.
  png.reserve(kPngSignature.size() + 25 + 24 + zlib_stream.size() + 12 + 12);
  png.append(kPngSignature);
  write_png_chunk(png, "IHDR", ihdr);
  write_png_chunk(png, "PLTE", kPalette);
  write_png_chunk(png, "IDAT", zlib_stream);
  write_png_chunk(png, "IEND", "");
  return png;
}

}  // namespace quarvel::dense
