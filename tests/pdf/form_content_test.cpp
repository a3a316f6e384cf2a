// A form's content read once: whether it shows text, what it draws, and for a form without text
// the operators kept to draw it again.
#include "pdf/form_content.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarvel::pdf {
namespace {

// Renders each kept operator as its operands and then its name, with a space after each operand
// and ";" after each operator, so "0 0 1 2 re" becomes "0 0 1 2 re;". Operands are read back
// through kept_operands rather than stored as text.
std::string kept_of(const FormContent& form) {
  std::string out;
  for (const KeptOperator& kept : form.operators) {
    std::vector<PdfValue> operands;
    kept_operands(form, kept, operands);
    for (const PdfValue& operand : operands) {
      // Names get a leading "/" and numbers are cut to int, so a kept operand of 0.5 would print
      // as 0.
      out += operand.is_name() ? "/" + operand.text : std::to_string(int(operand.number));
      out += " ";
    }
    out += std::string(kept.op) + ";";
  }
  return out;
}

TEST(FormContent, KeepsWhatMattersOfAFormWithoutText) {
  using Draws = std::vector<std::pair<std::string, std::uint64_t>>;
  struct Case {
    std::string label;
    std::string content;
    bool shows_text;
    Draws draws;
    std::string kept;  // empty when nothing is kept
    // In this table, inert is expected true only for the path marker, the balanced state with a
    // lone matrix, and the operators missing their numbers.
    bool inert;
  };
  const std::vector<Case> cases = {
      {"a marker of paths", "1 j\n0 J\n\n0 -0.5 m\n0.5 0 l\nh\n\nB", false, {}, "B;", true},
      {"rectangles in a saved state",
       "q 1 0 0 1 5 6 cm 0 0 1 2 re f Q",
       false,
       {},
       "q;1 0 0 1 5 6 cm;0 0 1 2 re;f;Q;",
       false},
      {"a balanced state and a matrix alone",
       "q 2 0 0 2 0 0 cm 0 0 m 1 1 l S Q",
       false,
       {},
       "q;2 0 0 2 0 0 cm;S;Q;",
       true},
      {"a restore without its save", "Q 0 0 m S", false, {}, "Q;S;", false},
      {"forms and images drawn, counted by name", "/X Do /Y Do /X Do 7 Do", false,
       Draws{{"X", 2}, {"Y", 1}}, "/X Do;/Y Do;/X Do;", false},
      {"optional content keeps its property, other marks only their depth",
       "/OC /L1 BDC EMC /Span << /ActualText (x) >> BDC EMC /P BMC EMC",
       false,
       {},
       "/OC /L1 BDC;EMC;BMC;EMC;BMC;EMC;",
       false},
      {"operators short of their numbers do nothing", "1 2 3 cm 1 2 re f", false, {}, "f;", true},
      {"text", "/X Do BT /F1 12 Tf (a) Tj ET /X Do", true, Draws{{"X", 2}}, "", false},
      {"an inline image", "BI /W 1 /H 1 ID \xFF EI", false, {}, "ID;", false},
  };
  for (const Case& c : cases) {
    // 1000 is the most operators the form may keep, far above any case here.
    const FormContent form = read_form_content(c.content, 1000);
    EXPECT_EQ(form.shows_text, c.shows_text) << c.label;
    EXPECT_EQ(form.draws, c.draws) << c.label;
    // kept must be true exactly when something is kept, so the text case with an empty string
    // expects false.
    EXPECT_EQ(form.kept, !c.kept.empty()) << c.label;
    EXPECT_EQ(kept_of(form), c.kept) << c.label;
    EXPECT_EQ(form.inert, c.inert) << c.label;
  }
}

// With a limit of 4, two "re f" pairs (four operators) are kept, while three pairs (six) drop the
// whole list and zero kept_bytes instead of truncating.
TEST(FormContent, AFormOfMoreOperatorsThanItMayKeepKeepsNone) {
  const FormContent few = read_form_content("0 0 1 1 re f 0 0 1 1 re f", 4);
  EXPECT_TRUE(few.kept);
  // The bytes each kept operator stands for: itself and its operands.
  EXPECT_EQ(few.kept_bytes, std::string("0 0 1 1 re f 0 0 1 1 re f").size());
  const FormContent many = read_form_content("0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f", 4);
  EXPECT_FALSE(many.kept);
  EXPECT_TRUE(many.operators.empty());
  EXPECT_EQ(many.kept_bytes, 0u);
  // Giving up on keeping operators does not mark the form as showing text.
  EXPECT_FALSE(many.shows_text);
}

}  // namespace
}  // namespace quarvel::pdf
