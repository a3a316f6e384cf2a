#include "pdf/form_content.h"

#include <algorithm>
#include <unordered_map>

#include "pdf/content_lexer.h"

namespace quarvel::pdf {
namespace {

// Operators that show text or set how it is shown.
constexpr std::array<std::string_view, 16> kTextOperators = {
    "Tf", "BT", "ET", "Tj", "TJ", "'", "\"", "Td", "TD", "Tm", "T*", "Tc", "Tw", "Tz", "TL", "Ts"};

// Operators the page reader acts on apart from text; every other one is passed over by it.
constexpr std::array<std::string_view, 19> kKeptOperators = {
    "q",  "Q", "cm", "re", "f",   "F",   "f*",  "B",  "B*", "b",
    "b*", "S", "s",  "n",  "BMC", "BDC", "EMC", "Do", "ID"};

// Of those, the ones that leave nothing behind the form but the painting of a pending path
// (q and Q only when in balance).
bool is_inert(std::string_view op) {
  return op == "q" || op == "Q" || op == "cm" || op == "n" || op == "f" || op == "F" ||
         op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*" || op == "S" || op == "s";
}

template <std::size_t N>
const std::string_view* find_operator(const std::array<std::string_view, N>& list,
                                      std::string_view op) {
  const auto it = std::find(list.begin(), list.end(), op);
  return it == list.end() ? nullptr : &*it;
}

// The last `count` numbers of the operands, in order; false when there are fewer.
bool take_numbers(const std::vector<PdfValue>& operands, std::uint8_t count, KeptOperator& kept) {
  std::uint8_t taken = 0;
  for (auto it = operands.rbegin(); it != operands.rend() && taken < count; ++it) {
    if (it->is_number()) kept.numbers[count - ++taken] = it->number;
  }
  kept.count = count;
  return taken == count;
}

const PdfValue* last_name(const std::vector<PdfValue>& operands) {
  for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
    if (it->is_name()) return &*it;
  }
  return nullptr;
}

}  // namespace

FormContent read_form_content(std::string_view content, std::size_t max_kept) {
  FormContent form;
  std::unordered_map<std::string, std::size_t> drawn;    // name -> its place in form.draws
  std::unordered_map<std::string, std::uint32_t> named;  // name -> its number in form.names
  const auto name_number = [&](const std::string& name) {
    const auto [it, added] = named.emplace(name, static_cast<std::uint32_t>(form.names.size() + 1));
    if (added) form.names.push_back(name);
    return it->second;
  };
  ContentLexer lexer(content);
  std::string_view op;
  std::vector<PdfValue> operands;
  std::size_t end = 0;  // where the operator before this one ended
  std::int64_t saved = 0;
  bool inert = true;
  form.kept = true;
  while (lexer.next(op, operands)) {
    // What this operator stands for: its operands and itself, from where the last one ended.
    const auto op_end = static_cast<std::size_t>(op.data() - content.data()) + op.size();
    const std::uint64_t cost = op_end - std::min(end, op_end);
    end = op_end;
    if (find_operator(kTextOperators, op) != nullptr) {
      form.shows_text = true;
      form.kept = false;
    }
    if (op == "Do") {
      if (const PdfValue* name = last_name(operands)) {
        const auto [it, added] = drawn.emplace(name->text, form.draws.size());
        if (added) form.draws.push_back({name->text, 0});
        ++form.draws[it->second].second;
      }
    }
    if (!form.kept) continue;
    const std::string_view* kept_op = find_operator(kKeptOperators, op);
    if (kept_op == nullptr) continue;
    KeptOperator kept{*kept_op};
    if (op == "cm" && !take_numbers(operands, 6, kept)) continue;
    if (op == "re" && !take_numbers(operands, 4, kept)) continue;
    if (op == "Do") {
      const PdfValue* name = last_name(operands);
      if (name == nullptr) continue;
      kept.name = name_number(name->text);
    }
    if (op == "BDC") {
      // Only optional content's property name matters to the page when no text is shown.
      if (operands.size() >= 2 && operands[0].is_name() && operands[0].text == "OC" &&
          operands[1].is_name()) {
        kept.name = name_number(operands[1].text);
      } else {
        kept.op = *find_operator(kKeptOperators, "BMC");
      }
    }
    if (form.operators.size() >= max_kept) {
      form.kept = false;
      continue;
    }
    if (op == "q") ++saved;
    if (op == "Q" && --saved < 0) inert = false;
    if (!is_inert(kept.op)) inert = false;
    form.operators.push_back(kept);
    form.kept_bytes += cost;
  }
  if (!form.kept) {
    form.operators = {};
    form.names = {};
    form.kept_bytes = 0;
  }
  form.inert = form.kept && inert;
  form.operators.shrink_to_fit();
  form.names.shrink_to_fit();
  form.draws.shrink_to_fit();
  return form;
}

void kept_operands(const FormContent& form, const KeptOperator& kept,
                   std::vector<PdfValue>& operands) {
  operands.clear();
  for (std::uint8_t i = 0; i < kept.count; ++i) operands.push_back(number_value(kept.numbers[i]));
  if (kept.name == 0 || kept.name > form.names.size()) return;
  if (kept.op == "BDC") operands.push_back(name_value("OC"));
  operands.push_back(name_value(form.names[kept.name - 1]));
}

std::size_t FormContent::footprint() const {
  std::size_t bytes = sizeof(*this) + operators.capacity() * sizeof(KeptOperator) +
                      names.capacity() * sizeof(std::string) + draws.capacity() * sizeof(draws[0]);
  for (const std::string& name : names) bytes += name.capacity();
  for (const auto& [name, count] : draws) bytes += name.capacity();
  return bytes;
}

}  // namespace quarvel::pdf
