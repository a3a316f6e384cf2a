// The PNG side of a dense page: drawing the cell grid into filtered image data, the chunk
// writer with its CRC-32, and the indexed-colour PNG file around one zlib stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dense/geometry.h"
#include "dense/layout.h"

namespace quarvel::dense {

// The PNG CRC-32 (reflected polynomial EDB88320, initial FFFFFFFF, final complement), computed
// bit by bit.
std::uint32_t png_crc32(std::string_view bytes);

// Appends one chunk: data length (big-endian), type, data, CRC-32 of type and data.
void write_png_chunk(std::string& out, std::string_view type, std::string_view data);

// The image data as a PNG stores it before compression: per pixel row the filter byte 0
// (None) and then one palette index per pixel; (page_w_px + 1) x page_h_px bytes.
std::string filtered_image_data(const DenseLayout& layout, const DenseGeometryProfile& geometry);

// One zlib stream of `data` at level 9 with the default window, memory level and strategy;
// nullopt when the compressor fails.
std::optional<std::string> zlib_compress_best(std::string_view data);

// The complete PNG file: signature, IHDR (8-bit palette indices), PLTE with the four page
// colours, one IDAT holding `zlib_stream`, IEND.
std::string assemble_png(std::uint32_t width, std::uint32_t height, std::string_view zlib_stream);

}  // namespace quarvel::dense
