/*
 * Checks the display text of each PdfBackendError variant. Malformed prefixes its detail, and
 * PageOutOfRange and Panicked put their field into the message.
 */
#include "pdf/page_records.h"

#include <gtest/gtest.h>

namespace quarvel::pdf {
namespace {

TEST(PdfBackendError, DisplayTexts) {
  struct Case {
    PdfBackendError error;
    std::string text;
  };
  const Case cases[] = {
      {pdf_error::NotPdf{}, "input is not a PDF"},
      {pdf_error::Malformed{"no pages found"}, "PDF object graph is malformed: no pages found"},
      {pdf_error::PageOutOfRange{3}, "page 3 is out of range"},
      {pdf_error::PreflightRequired{}, "preflight must run before extraction"},
      {pdf_error::WorkerStopped{}, "pdf backend worker stopped"},
      {pdf_error::Panicked{"extract_page"}, "pdf backend panicked while handling extract_page"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_display(c.error), c.text);
}

}  // namespace
}  // namespace quarvel::pdf
