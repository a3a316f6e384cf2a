// The one symbol the PDF reader module exports: the interface the program loads.
#include "pdf/object_model.h"
#include "pdf/reader_module.h"

extern "C" __attribute__((visibility("default"))) const quarvel::pdf::ReaderModuleInterface*
quarvel_pdf_reader_module() {
  static const quarvel::pdf::ReaderModuleInterface interface {
    quarvel::pdf::reader_module_abi(), &quarvel::pdf::analyze_pages_with_object_model
  };
  return &interface;
}
