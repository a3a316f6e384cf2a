/*
 * Turns each PdfBackendError alternative into its user-facing message through a visitor with one
 * overload per alternative; Malformed, PageOutOfRange and Panicked add their field to a fixed
 * phrase, and ReaderUnavailable passes its message through unchanged.
 */
#include "pdf/page_records.h"

namespace quarvel::pdf {

std::string to_display(const PdfBackendError& error) {
  struct Visitor {
    std::string operator()(const pdf_error::NotPdf&) const { return "input is not a PDF"; }
    std::string operator()(const pdf_error::Malformed& e) const {
      return "PDF object graph is malformed: " + e.message;
    }
    std::string operator()(const pdf_error::PageOutOfRange& e) const {
      return "page " + std::to_string(e.page_index) + " is out of range";
    }
    std::string operator()(const pdf_error::PreflightRequired&) const {
      return "preflight must run before extraction";
    }
    std::string operator()(const pdf_error::WorkerStopped&) const {
      return "pdf backend worker stopped";
    }
    std::string operator()(const pdf_error::Panicked& e) const {
      return "pdf backend panicked while handling " + e.request;
    }
    std::string operator()(const pdf_error::ReaderUnavailable& e) const { return e.message; }
  };
  // std::visit needs an overload for every alternative, so a new error type without one fails to
  // compile.
  return std::visit(Visitor{}, error);
}

}  // namespace quarvel::pdf
