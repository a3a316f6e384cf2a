// Small PDF files built in memory for the tests: numbered objects, content streams and a
// trailer, with no cross-reference table (the text scan does not read one).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarvel::pdf::testing {

// "N 0 obj\n" body "\nendobj\n" for each object in the order given, then the trailer.
inline std::string make_pdf(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                            const std::string& trailer = "<< /Root 1 0 R >>",
                            const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n";
  for (const auto& [number, body] : objects) {
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  return out + "trailer\n" + trailer + "\n%%EOF\n";
}

inline std::string stream_body(const std::string& data, const std::string& extra_dict = "") {
  return "<< /Length " + std::to_string(data.size()) + extra_dict + " >>\nstream\n" + data +
         "\nendstream";
}

// Catalog 1, page tree 2, and per stream a page (3, 5, ...) with its content (4, 6, ...).
// `page_extra` is added to every page dictionary, `extra` objects follow the pages.
inline std::string pages_pdf(const std::vector<std::string>& streams,
                             const std::string& page_extra = " /MediaBox [0 0 612 792]",
                             std::vector<std::pair<std::uint32_t, std::string>> extra = {},
                             const std::string& trailer = "<< /Root 1 0 R >>") {
  std::vector<std::pair<std::uint32_t, std::string>> objects;
  objects.emplace_back(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(3 + 2 * i);
    kids += std::to_string(page) + " 0 R ";
    objects.emplace_back(page, "<< /Type /Page /Parent 2 0 R" + page_extra + " /Contents " +
                                   std::to_string(page + 1) + " 0 R >>");
    objects.emplace_back(page + 1, stream_body(streams[i]));
  }
  objects.emplace_back(
      2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(streams.size()) + " >>");
  for (auto& object : extra) objects.push_back(std::move(object));
  return make_pdf(objects, trailer);
}

}  // namespace quarvel::pdf::testing
