#include "pdf/qpdf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pdf/content_lexer.h"
#include "pdf/form_content.h"
#include "pdf/object_survey.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_syntax.h"
#include "pdf/qpdf_fonts.h"
#include "pdf/qpdf_util.h"

namespace quarvel::pdf {
namespace {

// Nested Form XObjects followed from a page; deeper ones are not drawn.
constexpr std::size_t kMaxFormDepth = 16;
// Times the page tree may list a page object again; later repeats are left out.
constexpr std::size_t kMaxRepeatedPages = 1'000;
// Annotations looked at on one page and in one document (the reader parses each, some tens of
// microseconds); the rest are left out.
constexpr std::size_t kMaxPageAnnotations = 10'000;
constexpr std::size_t kMaxDocumentAnnotations = 30'000;
// Bytes of a field's value and lines of it shown, and lines of fields' values shown in one
// document (each line is a line of the page's text); the rest is left out.
constexpr std::size_t kMaxFieldValueBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxFieldValueLines = 1'000;
constexpr std::size_t kMaxDocumentFieldLines = 100'000;
// Items of a choice field's options read.
constexpr int kMaxFieldOptions = 4096;
// Optional content groups read from the default configuration's lists, and from one
// membership dictionary; the rest are left out.
constexpr std::size_t kMaxLayerEntries = 100'000;
constexpr std::size_t kMaxMembershipGroups = 1'000;
// Repaired object texts kept to be given to the reader again when it is reopened.
constexpr std::size_t kMaxRepairBytes = std::size_t{16} << 20;
// Warnings kept per page, and of them about the document's objects (on its first page); one
// more says how many were left out.
constexpr std::size_t kMaxPageWarnings = 24;
constexpr std::size_t kMaxObjectWarnings = 12;
// Times the reader of one document is opened at most (see Session), and the repaired values
// those openings may parse again in all.
constexpr std::uint64_t kMaxSessions = 32;
constexpr std::uint64_t kMaxRepairValuesReparsed = 1'000'000;
// Object streams decode to far less in real files (a few megabytes for thousands of pages):
// more than this in all is refused before it costs the document's whole budget.
constexpr std::size_t kMaxObjectStreamBytes = std::size_t{128} << 20;
// Forms, appearances and fields' values whose text the reader reads in one document, each time
// it draws them: a few kilobytes of forms that draw one another ask for millions of draws, and
// more are refused before any is drawn. Forms without text, drawn from their kept operators,
// are not counted here (a scatter plot draws its marker a million times).
constexpr std::uint64_t kMaxDocumentTextDraws = 500'000;
// Bytes of content the reader reads or replays on its own behalf in one document: each form's
// content once, that of forms with text at each draw, the kept operators of forms without text
// at each draw, and fields' values. Well under the document's budget, so that a few kilobytes
// of forms asking for more are refused within a second; a plot's marker, whose kept operators
// stand for a few bytes, may still be drawn millions of times.
constexpr std::uint64_t kMaxDocumentDrawnBytes = std::uint64_t{64} << 20;
// Decoded Form XObjects kept for drawing again on the same page.
constexpr std::size_t kMaxCachedFormBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxFormCacheBytes = std::size_t{16} << 20;
// Operators of forms without text kept for drawing them again, per form and in one document
// (as the memory they take); a form past either is read again each time it is drawn.
constexpr std::size_t kMaxKeptOperators = std::size_t{1} << 16;
constexpr std::size_t kMaxKeptFormBytes = std::size_t{32} << 20;

PdfBackendError malformed(std::string message) {
  return PdfBackendError{pdf_error::Malformed{std::move(message)}};
}

std::string object_name(QPDFObjGen og) {
  return std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
}

// 1234567 as "1,234,567".
std::string thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Warnings of one page, at most kMaxPageWarnings and a count of the rest.
class Warnings {
 public:
  void add(std::string text) {
    if (list_.size() < kMaxPageWarnings) {
      list_.push_back(std::move(text));
    } else {
      ++left_out_;
    }
  }
  std::vector<std::string> take() {
    if (left_out_ > 0) {
      list_.push_back(thousands(left_out_) + " more warnings about this page were left out");
    }
    left_out_ = 0;
    return std::move(list_);
  }

 private:
  std::vector<std::string> list_;
  std::uint64_t left_out_ = 0;
};

// ---- Objects the reader must not parse as written ----

// Objects replaced before the reader parses them: each is re-read from its repaired text (its
// overflowing numbers and oversized parts written as null), or is null when left out whole.
struct Repairs {
  struct Object {
    QPDFObjGen og;
    std::string text;  // "null" for an object left out
  };
  struct ObjectStream {
    int number = 0;
    std::string data;  // the decoded data with repaired members
    int first = 0;     // offset of the first member
    int count = 0;     // members
  };
  std::vector<Object> objects;
  std::vector<ObjectStream> object_streams;
  std::size_t bytes = 0;
};

void apply_repairs(QPDF& qpdf, const Repairs& repairs) {
  for (const Repairs::Object& object : repairs.objects) {
    QPDFObjectHandle value = QPDFObjectHandle::newNull();
    if (object.text != "null") {
      try {
        value = QPDFObjectHandle::parse(&qpdf, object.text, "repaired object");
      } catch (const std::exception&) {
        value = QPDFObjectHandle::newNull();
      }
    }
    qpdf.replaceObject(object.og, value);
  }
  for (const Repairs::ObjectStream& stream : repairs.object_streams) {
    QPDFObjectHandle handle = qpdf.getObject(stream.number, 0);
    if (!handle.isStream()) continue;
    handle.replaceStreamData(stream.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    handle.getDict().replaceKey("/First", QPDFObjectHandle::newInteger(stream.first));
    handle.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(stream.count));
  }
}

std::string survey_warning(QPDFObjGen og, const ObjectSurvey& survey) {
  const std::string object = "object " + object_name(og);
  if (survey.too_large) {
    return object + " holds more than " + thousands(kMaxObjectValues) + " values and was left out";
  }
  if (survey.cut) {
    return object + " holds more than " + thousands(kMaxObjectValues) +
           " values; its largest parts were cut short";
  }
  return object + " holds a number too large to read, read as null";
}

std::uint32_t saturated_add(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, a + b));
}

// What the survey learned of each object the cross-reference table names, by object number:
// enough to tell how much the reader holds once it has parsed an object, and whether anything
// but the one reference the page walk followed can lead to it.
class ObjectIndex {
 public:
  // Kept small: a document may have millions of objects.
  struct Entry {
    std::uint32_t number = 0;
    std::uint32_t stream = 0;  // the object stream holding it; 0 for an object of the file
    std::uint32_t values = 0;  // values the reader builds for it, saturating
    // For an object stream: the values of its members, which the reader parses all together as
    // soon as one of them is used; saturating.
    std::uint32_t member_values = 0;
    std::uint16_t references = 0;  // "N G R" naming it anywhere, saturating
    bool parsed = false;           // since the reader was last opened
    bool members_parsed = false;   // of an object stream, since the reader was last opened
    bool dropped = false;          // replaced by null, since the reader was last opened
  };

  // An object of the file itself, at `offset`.
  struct FileObject {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    std::uint64_t offset = 0;
  };

  // Entries for the objects of the table, ascending by number (an object number that appears
  // with several generations is one entry); returns the objects of the file, and the numbers of
  // the object streams, that the survey reads. Objects of the file that cannot be read where
  // the table says leave the reference counts incomplete.
  std::vector<FileObject> build(QPDF& qpdf, std::string_view bytes, std::set<int>& streams) {
    std::vector<FileObject> file_objects;
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    entries_.clear();
    entries_.reserve(xref.size());
    for (const auto& [og, entry] : xref) {
      if (og.getObj() <= 0) continue;
      const auto number = static_cast<std::uint32_t>(og.getObj());
      if (entries_.empty() || entries_.back().number != number) entries_.push_back({number});
      if (entry.getType() == 2) {
        entries_.back().stream = static_cast<std::uint32_t>(entry.getObjStreamNumber());
        streams.insert(entry.getObjStreamNumber());
      } else if (entry.getType() == 1 && og.getGen() >= 0) {
        const qpdf_offset_t offset = entry.getOffset();
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size()) {
          references_complete = false;
          continue;
        }
        file_objects.push_back(
            {number, static_cast<std::uint32_t>(og.getGen()), static_cast<std::uint64_t>(offset)});
      }
    }
    return file_objects;
  }

  Entry* find(std::uint32_t number) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                               [](const Entry& e, std::uint32_t n) { return e.number < n; });
    return it == entries_.end() || it->number != number ? nullptr : &*it;
  }

  void count_reference(std::uint32_t number) {
    if (Entry* e = find(number); e != nullptr && e->references < UINT16_MAX) ++e->references;
  }

  // Forgets what the reader parsed, for a reader opened anew.
  void reset_parsed() {
    for (Entry& e : entries_) e.parsed = e.members_parsed = e.dropped = false;
  }

  std::size_t size() const { return entries_.size(); }

  // Every object the reader may parse had its references counted: none can be reached through
  // a reference the counts miss.
  bool references_complete = true;

 private:
  std::vector<Entry> entries_;
};

// Counts the references of the trailer's values, which the survey of objects does not see.
void count_trailer_references(QPDF& qpdf, ObjectIndex& index) {
  constexpr std::size_t kMaxParts = 4096;
  std::vector<QPDFObjectHandle> pending{qpdf.getTrailer()};
  for (std::size_t parts = 0; !pending.empty(); ++parts) {
    if (parts > kMaxParts) {
      index.references_complete = false;
      return;
    }
    QPDFObjectHandle value = std::move(pending.back());
    pending.pop_back();
    if (value.isIndirect()) {
      const int number = value.getObjGen().getObj();
      if (number > 0) index.count_reference(static_cast<std::uint32_t>(number));
    } else if (value.isArray()) {
      for (QPDFObjectHandle& item : value.getArrayAsVector()) pending.push_back(std::move(item));
    } else if (value.isDictionary()) {
      for (auto& [key, item] : value.getDictAsMap()) pending.push_back(item);
    }
  }
}

// What the survey of the document's objects found.
struct SurveyResult {
  Repairs repairs;
  std::vector<std::string> warnings;
  ObjectIndex objects;
  std::uint64_t values = 0;           // in all objects
  std::uint64_t repaired_values = 0;  // in repaired objects, parsed again on every reopening
};

// Surveys every object the cross-reference table names, before the reader parses any of them
// (beyond the trailer and the encryption dictionary): object streams are measured through the
// size-limited sink, everything read is charged to the budget, and objects whose parsing would
// build too much or fail on a number are repaired.
std::optional<std::string> survey_document(QPDF& qpdf, std::string_view bytes,
                                           DocumentBudget& budget, SurveyResult& result) {
  ObjectIndex& index = result.objects;
  std::set<int> object_streams;
  const std::vector<ObjectIndex::FileObject> file_objects =
      index.build(qpdf, bytes, object_streams);
  const ReferenceSink count_reference = [&index](std::uint32_t n) { index.count_reference(n); };
  std::size_t warned = 0;
  auto warn = [&](std::string text) {
    if (warned++ < kMaxObjectWarnings) result.warnings.push_back(std::move(text));
  };
  auto keep = [&](QPDFObjGen og, std::string text) {
    if (result.repairs.bytes + text.size() > kMaxRepairBytes) text = "null";
    result.repairs.bytes += text.size();
    result.repairs.objects.push_back({og, std::move(text)});
  };
  // Surveys the value at `begin` of `text`, reading no further than the budget allows; its
  // references are counted when `counted` is set.
  auto survey_at = [&](std::string_view text, std::size_t begin, std::uint64_t max_values,
                       bool counted = true) -> std::optional<ObjectSurvey> {
    const std::size_t allowed = budget.remaining_bytes();
    const std::string_view bounded = text.substr(0, begin + std::min(allowed, text.size() - begin));
    ObjectSurvey survey =
        survey_object(bounded, begin, max_values, counted ? &count_reference : nullptr);
    if (!budget.charge_bytes(survey.end - begin) ||
        (!survey.complete && bounded.size() < text.size())) {
      return std::nullopt;
    }
    return survey;
  };

  for (const ObjectIndex::FileObject& object : file_objects) {
    const QPDFObjGen og(static_cast<int>(object.number), static_cast<int>(object.generation));
    const auto body = object_header_end(bytes, static_cast<std::size_t>(object.offset),
                                        object.number, object.generation);
    if (!body) {
      // The reader repairs a stale offset its own way, finding an object whose references
      // were not counted.
      index.references_complete = false;
      continue;
    }
    const auto survey = survey_at(bytes, *body, kMaxObjectValues);
    if (!survey) return std::string(kContentBudgetMessage);
    result.values += survey->kept_values;
    ObjectIndex::Entry& entry = *index.find(object.number);
    entry.values = saturated_add(entry.values, survey->kept_values);
    if (survey->clean()) continue;
    if (!survey->edits.empty() || survey->too_large) result.repaired_values += survey->kept_values;
    warn(survey_warning(og, *survey));
    // A stream's dictionary cannot be given back without its data: such a stream is left out.
    std::size_t after = survey->end;
    while (after < bytes.size() && is_pdf_space(static_cast<unsigned char>(bytes[after]))) {
      ++after;
    }
    const bool stream = bytes.substr(after).starts_with("stream");
    keep(og, stream ? std::string("null") : edited_text(bytes, *body, *survey));
  }

  // One buffer serves every object stream: fresh memory for each would cost more than the
  // decoding.
  std::string data;
  const std::string too_much = "object streams decode to more than " +
                               std::to_string(kMaxObjectStreamBytes >> 20) + " MiB in all";
  std::size_t decoded_in_all = 0;
  for (const int number : object_streams) {
    QPDFObjectHandle stream = qpdf.getObject(number, 0);
    if (!stream.isStream()) continue;
    data.clear();
    // Data much larger than its compressed form would otherwise be copied again at each
    // doubling of the buffer.
    if (number_or(dict_key(stream.getDict(), "/Length"), 0) > 65536) {
      data.reserve(kMaxStreamBytes);
    }
    const std::size_t allowed =
        std::min(budget.remaining_bytes(), kMaxObjectStreamBytes - decoded_in_all);
    const DecodeOutcome decoded =
        decode_stream_within(stream, &data, std::min(kMaxStreamBytes, allowed));
    if (decoded.error) {
      if (decoded.over_limit && allowed < kMaxStreamBytes) return too_much;
      return "object stream " + std::to_string(number) + ": " + *decoded.error;
    }
    decoded_in_all += data.size();
    if (!budget.charge_bytes(data.size())) return too_much;
    QPDFObjectHandle dict = stream.getDict();
    const double count = number_or(dict_key(dict, "/N"), -1);
    const double first = number_or(dict_key(dict, "/First"), -1);
    if (count < 0 || first < 0 || first > static_cast<double>(data.size()) ||
        count > static_cast<double>(data.size())) {
      continue;  // the reader finds no object in it either
    }
    // Members past the allowance are not given to the reader: it finds them missing.
    bool repaired = count > static_cast<double>(kMaxObjectValues);
    if (repaired)
      warn("object stream " + std::to_string(number) + " holds more than " +
           thousands(kMaxObjectValues) + " objects; the rest were left out");
    const auto members_index = object_stream_index(
        data, static_cast<std::size_t>(std::min(count, static_cast<double>(kMaxObjectValues))));
    if (!members_index) {
      index.references_complete = false;
      continue;
    }
    const auto start = static_cast<std::size_t>(first);
    // The reader parses every member of a stream once any of them is used, each from its
    // offset to the end of its value: the stream is one unit, whose values together must fit.
    // When they do not, the largest members are cut down until they do.
    struct Member {
      std::size_t begin = 0;
      ObjectSurvey survey;
    };
    std::vector<Member> members;
    members.reserve(members_index->size());
    std::uint64_t stream_values = 0;
    for (const auto& entry : *members_index) {
      const std::size_t begin = std::min(data.size(), start + entry.second);
      auto survey = survey_at(data, begin, kMaxObjectValues);
      if (!survey) return std::string(kContentBudgetMessage);
      stream_values += survey->kept_values;
      members.push_back({begin, std::move(*survey)});
    }
    if (stream_values > kMaxObjectValues) {
      std::vector<std::size_t> largest(members.size());
      for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = i;
      std::stable_sort(largest.begin(), largest.end(), [&](std::size_t a, std::size_t b) {
        return members[a].survey.kept_values > members[b].survey.kept_values;
      });
      for (const std::size_t i : largest) {
        if (stream_values <= kMaxObjectValues) break;
        Member& member = members[i];
        const std::uint64_t before = member.survey.kept_values;
        const std::uint64_t excess = stream_values - kMaxObjectValues;
        const std::uint64_t target = before > excess ? before - excess : 1;
        auto cut = survey_at(data, member.begin, std::max<std::uint64_t>(target, 1), false);
        if (!cut) return std::string(kContentBudgetMessage);
        member.survey = std::move(*cut);
        stream_values = stream_values - before + member.survey.kept_values;
      }
    }
    std::vector<std::string> texts;
    texts.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Member& member = members[i];
      if (member.survey.clean()) {
        texts.emplace_back(
            std::string_view(data).substr(member.begin, member.survey.end - member.begin));
        if (texts.back().find_first_not_of(" \t\r\n\f") == std::string::npos) {
          texts.back() = "null";
        }
        continue;
      }
      repaired = true;
      warn(survey_warning(QPDFObjGen(static_cast<int>((*members_index)[i].first), 0),
                          member.survey));
      texts.push_back(edited_text(data, member.begin, member.survey));
    }
    result.values += stream_values;
    // What the reader holds once it has parsed the stream's members, and each member's part of
    // it.
    if (ObjectIndex::Entry* holder = index.find(static_cast<std::uint32_t>(number))) {
      holder->member_values = saturated_add(holder->member_values, stream_values);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      ObjectIndex::Entry* member = index.find((*members_index)[i].first);
      if (member != nullptr && member->stream == static_cast<std::uint32_t>(number)) {
        member->values = saturated_add(member->values, members[i].survey.kept_values);
      }
    }
    if (!repaired) continue;
    Repairs::ObjectStream rewritten;
    rewritten.number = number;
    rewritten.count = static_cast<int>(texts.size());
    std::string header;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      header += std::to_string((*members_index)[i].first) + " " + std::to_string(offset) + " ";
      offset += texts[i].size() + 1;
    }
    header += "\n";
    rewritten.first = static_cast<int>(header.size());
    rewritten.data = std::move(header);
    for (const std::string& text : texts) rewritten.data += text + "\n";
    if (result.repairs.bytes + rewritten.data.size() > kMaxRepairBytes) {
      return "object streams need more repair than the reader can hold";
    }
    result.repairs.bytes += rewritten.data.size();
    result.repairs.object_streams.push_back(std::move(rewritten));
  }
  if (warned > kMaxObjectWarnings) {
    result.warnings.push_back(thousands(warned - kMaxObjectWarnings) +
                              " more objects could not be read whole");
  }
  count_trailer_references(qpdf, index);
  return std::nullopt;
}

// ---- The reader of one document ----

// The reader keeps every object it parses until it is closed. Each page's own objects (the page,
// its content streams, its resources) are replaced by null once the page is read, when the
// survey's counts show that nothing else can lead to them, so that the reader of a long document
// holds little more than its shared objects and its page tree. What it holds is estimated from
// the survey; past a budget it is closed and opened again, which costs a parse of the
// cross-reference table and of the repaired objects, and is done at most `reopenings` times.
class Session {
 public:
  explicit Session(std::string_view bytes) : bytes_(bytes) {}

  // Throws what qpdf throws.
  void open() {
    qpdf_.reset();
    qpdf_ = std::make_unique<QPDF>();
    // Warnings are kept from standard error by suppressing them; qpdf reports errors by
    // throwing. No logger of our own is made: destroying one flushes standard output, which
    // the command line holds locked while a PDF is read on the worker thread.
    qpdf_->setSuppressWarnings(true);
    qpdf_->processMemoryFile("input", bytes_.data(), bytes_.size(), "");
    ++openings_;
    apply_repairs(*qpdf_, repairs_);
    objects_.reset_parsed();
    held_ = 0;
  }

  std::size_t openings() const { return openings_; }

  // `values`: what the reader builds for all of the document's objects together.
  void set_survey(Repairs repairs, ObjectIndex objects, std::uint64_t values,
                  std::size_t reopenings) {
    repairs_ = std::move(repairs);
    apply_repairs(*qpdf_, repairs_);
    objects_ = std::move(objects);
    // A document whose objects all fit in a small fraction of the budget is held whole: letting
    // go of what its pages used would cost more time than the memory it gives back.
    held_whole_ = values <= kMaxValuesHeldWhole;
    dropping_ = objects_.references_complete && !held_whole_;
    reopenings_ = reopenings;
  }

  // Between pages: opens the reader anew when it holds more than its budget.
  void step() {
    if (held_ <= kMaxHeldValues || reopenings_ == 0) return;
    --reopenings_;
    open();
  }

  QPDF& qpdf() { return *qpdf_; }

  // The object, counted as held by the reader from now on. An object dropped before is read
  // again from a reader opened anew (see restore).
  QPDFObjectHandle object(QPDFObjGen og) {
    if (ObjectIndex::Entry* entry = entry_of(og)) {
      if (entry->dropped) {
        restore();
        entry = entry_of(og);
      }
      hold(*entry);
    }
    return qpdf_->getObject(og);
  }

  // Counts an object read through another than object() (a font, an annotation) as held by the
  // reader from now on. Never opens the reader anew, so that the page being read keeps its
  // handles.
  void note(QPDFObjGen og) {
    if (ObjectIndex::Entry* entry = entry_of(og)) hold(*entry);
  }

  // Replaces the object by null in the reader, freeing what it built, unless another
  // reference than the one followed to it may lead to it. Its value must not be used again.
  void drop(QPDFObjGen og) {
    if (!dropping_) return;
    ObjectIndex::Entry* entry = entry_of(og);
    if (entry != nullptr && entry->references <= 1) forget(*entry, og);
  }

  // Replaces by null an object the reader never reads again, whatever leads to it (a font it
  // has built), or whose readers look for it with released() first.
  void release(QPDFObjGen og) {
    if (held_whole_) return;
    if (ObjectIndex::Entry* entry = entry_of(og)) forget(*entry, og);
  }

  // Whether the object was replaced by null since the reader was opened.
  bool released(QPDFObjGen og) {
    const ObjectIndex::Entry* entry = entry_of(og);
    return entry != nullptr && entry->dropped;
  }

  // Opens the reader anew, for an object it let go of and must read again; nothing is dropped
  // after that, so that this happens once.
  void restore() {
    dropping_ = false;
    open();
  }

  // Whether the reader may drop objects: the survey counted every reference, and the document
  // is not held whole.
  bool dropping() const { return dropping_; }
  // References to the object in the whole document; 0 for an object the table does not name.
  std::uint32_t references(QPDFObjGen og) {
    const ObjectIndex::Entry* entry = entry_of(og);
    return entry == nullptr ? 0 : entry->references;
  }

 private:
  // Values held before the reader is opened anew: the reader spends about 250 bytes on each.
  static constexpr std::uint64_t kMaxHeldValues = 300'000;
  // Values of a document small enough to be held whole (about 12 MB).
  static constexpr std::uint64_t kMaxValuesHeldWhole = 50'000;

  void forget(ObjectIndex::Entry& entry, QPDFObjGen og) {
    if (entry.dropped) return;
    qpdf_->replaceObject(og, QPDFObjectHandle::newNull());
    entry.dropped = true;
    // The reader keeps an entry for the object, about as large as one value.
    const ObjectIndex::Entry* stream = entry.stream == 0 ? nullptr : objects_.find(entry.stream);
    if (entry.values > 1 && (entry.parsed || (stream != nullptr && stream->members_parsed))) {
      held_ -= std::min<std::uint64_t>(held_, entry.values - 1);
    }
  }

  ObjectIndex::Entry* entry_of(QPDFObjGen og) {
    if (og.getObj() <= 0) return nullptr;
    return objects_.find(static_cast<std::uint32_t>(og.getObj()));
  }

  // Counts what parsing the object builds: the object, or all of its object stream.
  void hold(ObjectIndex::Entry& entry) {
    if (entry.parsed) return;
    entry.parsed = true;
    if (entry.stream == 0) {
      held_ += entry.values;
      return;
    }
    ObjectIndex::Entry* stream = objects_.find(entry.stream);
    if (stream == nullptr || stream->members_parsed) return;
    stream->members_parsed = true;
    held_ += stream->member_values;
  }

  std::string_view bytes_;
  std::unique_ptr<QPDF> qpdf_;
  Repairs repairs_;
  ObjectIndex objects_;
  std::uint64_t held_ = 0;
  bool dropping_ = false;
  bool held_whole_ = false;
  std::size_t reopenings_ = 0;
  std::size_t openings_ = 0;
};

// ---- Page tree ----

// A leaf of the page tree: the page object and the nodes that hold the attributes it inherits
// (itself, or its nearest ancestor with the key); a null object number when none has it.
struct PageRef {
  QPDFObjGen page;
  QPDFObjGen resources;
  QPDFObjGen media_box;
  QPDFObjGen crop_box;
};

// The page tree in order, walked with an explicit stack one page at a time, so that each page
// is read in the session that found it: a node already seen is not followed again (that ends
// loops), a page listed again is read again up to kMaxRepeatedPages times, and a tree deeper
// than kMaxPageTreeDepth is refused. Only object numbers are kept between pages.
class PageWalker {
 public:
  PageWalker(Session& session, DocumentBudget& budget) : session_(session), budget_(budget) {
    QPDFObjectHandle pages = dict_key(session.qpdf().getRoot(), "/Pages");
    if (pages.isIndirect()) stack_.push_back({pages.getObjGen(), PageRef{}, 0});
  }

  // The next page, nothing at the end of the tree, or the error that ends the document.
  Result<std::optional<PageRef>, PdfBackendError> next() {
    while (!stack_.empty()) {
      const Pending pending = stack_.back();
      stack_.pop_back();
      if (pending.depth > kMaxPageTreeDepth) {
        return make_err(malformed("page tree is nested deeper than " +
                                  thousands(kMaxPageTreeDepth) + " levels"));
      }
      const std::uint64_t key = key_of(pending.node);
      if (const auto seen = listed_.find(key); seen != listed_.end()) {
        if (repeats_ >= kMaxRepeatedPages) {
          ++repeats_left_out_;
          continue;
        }
        ++repeats_;
        return std::optional<PageRef>(page(pending.inherited, pending.node, seen->second));
      }
      if (expanded_.contains(key)) {
        ++nodes_skipped_;  // a loop, or a node listed twice
        continue;
      }
      session_.step();
      QPDFObjectHandle node = session_.object(pending.node);
      if (!node.isDictionary()) {
        ++nodes_skipped_;
        continue;
      }
      const unsigned char own = (node.hasKey("/Resources") ? kOwnResources : 0) |
                                (node.hasKey("/MediaBox") ? kOwnMediaBox : 0) |
                                (node.hasKey("/CropBox") ? kOwnCropBox : 0);
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray() && name_text(node.getKey("/Type")) != "Pages") {
        listed_.emplace(key, own);
        return std::optional<PageRef>(page(pending.inherited, pending.node, own));
      }
      expanded_.insert(key);
      if (!kids.isArray()) continue;
      const PageRef attributes = page(pending.inherited, pending.node, own);
      const int count = kids.getArrayNItems();
      if (!budget_.charge_items(static_cast<std::uint64_t>(std::max(0, count)))) {
        return make_err(malformed(std::string(kContentBudgetMessage)));
      }
      for (int i = count - 1; i >= 0; --i) {
        QPDFObjectHandle kid = kids.getArrayItem(i);
        if (!kid.isIndirect()) {
          ++direct_kids_;
          continue;
        }
        stack_.push_back({kid.getObjGen(), attributes, pending.depth + 1});
      }
    }
    return std::optional<PageRef>();
  }

  // What the walk left out, once it is done.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    if (repeats_left_out_ > 0) {
      out.push_back("the page tree lists pages again " + thousands(repeats_ + repeats_left_out_) +
                    " times; repeats after the first " + thousands(kMaxRepeatedPages) +
                    " were left out");
    }
    if (nodes_skipped_ > 0) {
      out.push_back("the page tree names " + thousands(nodes_skipped_) +
                    " nodes that are no pages or that were met before; they were left out");
    }
    if (direct_kids_ > 0) {
      out.push_back("the page tree holds " + thousands(direct_kids_) +
                    " kids that are no object references; they were left out");
    }
    return out;
  }

 private:
  static constexpr unsigned char kOwnResources = 1, kOwnMediaBox = 2, kOwnCropBox = 4;
  struct Pending {
    QPDFObjGen node;
    PageRef inherited;  // its `page` unused
    std::size_t depth;
  };

  static std::uint64_t key_of(QPDFObjGen og) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
           static_cast<std::uint32_t>(og.getGen());
  }

  // The node's attributes: those it holds itself, else the inherited ones.
  static PageRef page(PageRef attributes, QPDFObjGen node, unsigned char own) {
    if (own & kOwnResources) attributes.resources = node;
    if (own & kOwnMediaBox) attributes.media_box = node;
    if (own & kOwnCropBox) attributes.crop_box = node;
    attributes.page = node;
    return attributes;
  }

  Session& session_;
  DocumentBudget& budget_;
  std::vector<Pending> stack_;
  std::unordered_set<std::uint64_t> expanded_;
  // Pages listed so far, with the attributes they hold themselves, so that a repeat is read
  // without parsing the page again.
  std::unordered_map<std::uint64_t, unsigned char> listed_;
  std::size_t repeats_ = 0;
  std::uint64_t repeats_left_out_ = 0, nodes_skipped_ = 0, direct_kids_ = 0;
};

// ---- Boxes ----

// The first four values of a box array, when they are numbers.
std::optional<std::array<double, 4>> box_numbers(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() < 4) return std::nullopt;
  std::array<double, 4> v;
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[static_cast<std::size_t>(i)] = item.getNumericValue();
  }
  return v;
}

// A box array as a normalised rectangle; none unless it holds four finite numbers spanning a
// non-empty area.
std::optional<PageBox> read_box(QPDFObjectHandle box) {
  const auto v = box_numbers(box);
  if (!v || !std::all_of(v->begin(), v->end(), [](double n) { return std::isfinite(n); })) {
    return std::nullopt;
  }
  const auto [x0, y0, x1, y1] = *v;
  PageBox out{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (!(out.x1 - out.x0 > 0) || !(out.y1 - out.y0 > 0)) return std::nullopt;
  return out;
}

std::optional<std::pair<Milli, Milli>> box_size(QPDFObjectHandle box) {
  const auto v = box_numbers(box);
  if (!v) return std::nullopt;
  const auto [x0, y0, x1, y1] = *v;
  return std::pair{to_milli(std::fabs(x1 - x0)), to_milli(std::fabs(y1 - y0))};
}

// ---- Pages ----

// What an XObject name of a content stream's resources draws: an image, a form whose layer is
// shown (with the resources its content uses and its matrix), or nothing.
struct DrawnXObject {
  enum class Kind : unsigned char { Nothing, Image, Form };
  Kind kind = Kind::Nothing;
  QPDFObjectHandle form;
  QPDFObjectHandle resources;
  Matrix matrix;
};

// One content stream being interpreted: the page's, a Form XObject's or an appearance stream;
// or a form without text drawn again from the operators kept of it.
struct Frame {
  std::shared_ptr<const std::string> data;
  ContentLexer lexer;
  std::shared_ptr<const FormContent> kept;
  std::size_t next_kept = 0;
  QPDFObjectHandle resources;
  QPDFObjGen form;  // the form drawn, or a null object number for the page itself
  // Marked-content property names of its resources already looked up: whether each hides.
  std::unordered_map<std::string, bool> hidden_properties;
  // XObject names of its resources already looked up (see DocumentReader::resolve).
  std::unordered_map<std::string, DrawnXObject> xobjects;
  DrawnXObject looked_up;  // a name looked up past those kept

  Frame(std::shared_ptr<const std::string> bytes, QPDFObjectHandle resources_, QPDFObjGen form_)
      : data(std::move(bytes)), lexer(*data), resources(std::move(resources_)), form(form_) {}
  Frame(std::shared_ptr<const FormContent> kept_, QPDFObjectHandle resources_, QPDFObjGen form_)
      : lexer({}), kept(std::move(kept_)), resources(std::move(resources_)), form(form_) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The next operator and its operands; false at the end.
  bool next(std::string_view& op, std::vector<PdfValue>& operands) {
    if (!kept) return lexer.next(op, operands);
    if (next_kept >= kept->operators.size()) return false;
    const KeptOperator& kept_op = kept->operators[next_kept++];
    op = kept_op.op;
    kept_operands(*kept, kept_op, operands);
    return true;
  }
};

// What drawing something costs, the forms it draws included: bytes of content read (or, for a
// form drawn from its kept operators, the bytes they stand for), draws, and of those the draws
// whose text is read. Sums saturate.
struct DrawCost {
  std::uint64_t bytes = 0;
  std::uint64_t draws = 0;
  std::uint64_t text_draws = 0;

  void add(const DrawCost& other, std::uint64_t times) {
    const auto add_times = [&](std::uint64_t& to, std::uint64_t value) {
      const std::uint64_t product =
          times != 0 && value > UINT64_MAX / times ? UINT64_MAX : value * times;
      to = product > UINT64_MAX - to ? UINT64_MAX : to + product;
    };
    add_times(bytes, other.bytes);
    add_times(draws, other.draws);
    add_times(text_draws, other.text_draws);
  }
};

// A form as it is known once read: its decoded size and what its content does.
struct FormInfo {
  std::size_t bytes = 0;
  bool own_resources = false;
  std::shared_ptr<const FormContent> content;

  // What one draw of it costs on its own: its content read again, or its kept operators.
  DrawCost own_cost() const {
    return content->kept ? DrawCost{content->kept_bytes, 1, 0} : DrawCost{bytes, 1, 1};
  }
};

Matrix matrix_of(QPDFObjectHandle m) {
  if (!m.isArray() || m.getArrayNItems() < 6) return Matrix{};
  return Matrix{number_or(m.getArrayItem(0), 1), number_or(m.getArrayItem(1), 0),
                number_or(m.getArrayItem(2), 0), number_or(m.getArrayItem(3), 1),
                number_or(m.getArrayItem(4), 0), number_or(m.getArrayItem(5), 0)};
}

// The matrix that draws an appearance stream as a viewer does: its /BBox, transformed by its
// /Matrix, is fitted onto the annotation's /Rect. None when a box is unusable.
std::optional<Matrix> appearance_matrix(QPDFObjectHandle annotation, QPDFObjectHandle stream) {
  const auto rect = read_box(dict_key(annotation, "/Rect"));
  QPDFObjectHandle dict = stream.getDict();
  const auto bbox = read_box(dict_key(dict, "/BBox"));
  if (!rect || !bbox) return std::nullopt;
  const Matrix form = matrix_of(dict_key(dict, "/Matrix"));
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : {std::pair{bbox->x0, bbox->y0}, std::pair{bbox->x1, bbox->y0},
                             std::pair{bbox->x0, bbox->y1}, std::pair{bbox->x1, bbox->y1}}) {
    const double tx = form.a * x + form.c * y + form.e;
    const double ty = form.b * x + form.d * y + form.f;
    x0 = std::min(x0, tx);
    y0 = std::min(y0, ty);
    x1 = std::max(x1, tx);
    y1 = std::max(y1, ty);
  }
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) {
    return std::nullopt;
  }
  const double sx = (rect->x1 - rect->x0) / (x1 - x0);
  const double sy = (rect->y1 - rect->y0) / (y1 - y0);
  const Matrix fit{sx, 0, 0, sy, rect->x0 - x0 * sx, rect->y0 - y0 * sy};
  return concat(form, fit);
}

// Whether a viewer shows the annotation: not Hidden or NoView, and not a pop-up.
bool is_shown(QPDFObjectHandle annotation) {
  if (!annotation.isDictionary()) return false;
  if (name_text(dict_key(annotation, "/Subtype")) == "Popup") return false;
  constexpr std::uint32_t kHidden = 1 << 1, kNoView = 1 << 5;
  const double flags = number_or(dict_key(annotation, "/F"), 0);
  if (flags >= 0 && flags < 4294967296.0) {
    const auto bits = static_cast<std::uint32_t>(flags);
    if ((bits & (kHidden | kNoView)) != 0) return false;
  }
  return true;
}

// The annotation's normal appearance: /AP /N, or for an appearance with states the one its
// /AS selects.
std::optional<QPDFObjectHandle> normal_appearance(QPDFObjectHandle annotation) {
  QPDFObjectHandle normal = dict_key(dict_key(annotation, "/AP"), "/N");
  if (normal.isStream()) return normal;
  if (!normal.isDictionary()) return std::nullopt;
  const std::string state = name_text(dict_key(annotation, "/AS"));
  if (state.empty()) return std::nullopt;
  QPDFObjectHandle selected = normal.getKey("/" + state);
  if (!selected.isStream()) return std::nullopt;
  return selected;
}

// The field node that holds a form field's attribute: the widget or a field above it (/Parent),
// which hold what their kids share. Null when none does.
QPDFObjectHandle field_holder(QPDFObjectHandle widget, const char* key) {
  constexpr int kMaxFieldLevels = 32;
  QPDFObjectHandle node = widget;
  for (int level = 0; level < kMaxFieldLevels && node.isDictionary(); ++level) {
    if (node.hasKey(key)) return node;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle field_attribute(QPDFObjectHandle widget, const char* key) {
  return dict_key(field_holder(widget, key), key);
}

// The text a field shows: its lines, and whether some of it was left out.
struct FieldValue {
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  bool cut = false;
};

// A choice field's display texts by export value (/Opt pairs them); the first pair wins.
using FieldOptions = std::map<std::string, std::string>;

FieldOptions field_options(QPDFObjectHandle options) {
  FieldOptions map;
  const int n = std::min(options.getArrayNItems(), kMaxFieldOptions);
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle option = options.getArrayItem(i);
    if (option.isArray() && option.getArrayNItems() >= 2 && option.getArrayItem(0).isString() &&
        option.getArrayItem(1).isString()) {
      map.emplace(option.getArrayItem(0).getUTF8Value(), option.getArrayItem(1).getUTF8Value());
    }
  }
  return map;
}

// The lines of a text or choice field's value (a choice's display text where `options` has
// one), one line per line of a multi-line value or per selected choice, at most
// kMaxFieldValueLines of at most kMaxFieldValueBytes in all.
FieldValue field_value(QPDFObjectHandle value, const FieldOptions& options) {
  std::vector<QPDFObjectHandle> values;
  if (value.isArray()) {
    const int n = std::min(value.getArrayNItems(), 64);
    for (int i = 0; i < n; ++i) values.push_back(value.getArrayItem(i));
  } else {
    values.push_back(value);
  }
  FieldValue out;
  for (QPDFObjectHandle& v : values) {
    if (!v.isString()) continue;
    std::string text = v.getUTF8Value();
    if (const auto it = options.find(text); it != options.end()) text = it->second;
    if (text.size() > kMaxFieldValueBytes - out.bytes) {
      // Cut at a character boundary.
      std::size_t cut = kMaxFieldValueBytes - out.bytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
      out.cut = true;
    }
    out.bytes += text.size();
    std::size_t begin = 0;
    while (begin <= text.size()) {
      if (out.lines.size() == kMaxFieldValueLines) {
        out.cut = true;
        break;
      }
      const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
      out.lines.push_back(text.substr(begin, end - begin));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
          text[end + 1] == '\n') {
        begin = end + 2;
      } else {
        begin = end + 1;
      }
    }
  }
  while (!out.lines.empty() && out.lines.back().empty()) out.lines.pop_back();
  return out;
}

// The font size of a field's default appearance string (/DA "0 g /Helv 9 Tf"); 0 for none.
double default_appearance_size(QPDFObjectHandle widget) {
  // A few operators; a longer string is no appearance a viewer would read for each field.
  constexpr std::size_t kMaxAppearanceBytes = 4096;
  QPDFObjectHandle da = field_attribute(widget, "/DA");
  if (!da.isString()) return 0;
  const std::string text = da.getStringValue();
  if (text.size() > kMaxAppearanceBytes) return 0;
  ContentLexer lexer(text);
  std::vector<PdfValue> operands;
  std::string_view op;
  double size = 0;
  while (lexer.next(op, operands)) {
    if (op != "Tf") continue;
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (it->is_number()) {
        size = it->number;
        break;
      }
    }
  }
  return std::isfinite(size) && size > 0 ? size : 0;
}

// UTF-8 as big-endian UTF-16 code units, for the field-value font; characters beyond the
// Basic Multilingual Plane become U+FFFD.
std::string utf16_codes(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    std::uint32_t cp = 0xFFFD;
    std::size_t length = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && pos + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
      length = 2;
    } else if ((c >> 4) == 0xE && pos + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(text[pos + 2]) & 0x3Fu);
      length = 3;
    } else if ((c >> 3) == 0x1E) {
      length = 4;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    out.push_back(static_cast<char>(cp >> 8));
    out.push_back(static_cast<char>(cp & 0xFF));
    pos += length;
  }
  return out;
}

// Shows field values: two-byte codes that are their own UTF-16 units.
Font field_value_font() {
  FontDescription description;
  description.subtype = "Type0";
  description.base_font = "FieldValue";
  description.encoding_name = "Identity-H";
  description.default_width = 500;
  description.to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /FieldValue def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <FFFF> <0000> "
      "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
  return build_font(description);
}

class DocumentReader {
 public:
  DocumentReader(Session& session, DocumentBudget& budget, std::uint64_t& items)
      : session_(session), budget_(budget), items_(items), fonts_(budget) {}

  Result<ReaderPage, PdfBackendError> read_page(const PageRef& ref, Warnings& warnings) {
    ReaderPage out;
    std::vector<std::string> own;  // what this page's reading could not read
    TextExtractor extractor;
    // Each stage of the page that the reader cannot read whole leaves a warning and what was
    // read before it; a stream that cannot be decoded and the budgets still end the document.
    std::optional<PdfBackendError> error;
    auto stage = [&](const char* what, auto&& body) {
      if (error) return;
      try {
        error = body();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        own.push_back(std::string("the page's ") + what + " could not be read whole: " + e.what());
      }
    };
    QPDFObjectHandle page;
    PageBox visible;
    std::optional<std::string> signature;
    std::optional<std::vector<QPDFObjGen>> parts;
    stage("boxes", [&]() -> std::optional<PdfBackendError> {
      page = session_.object(ref.page);
      parts = own_parts(ref, page);
      QPDFObjectHandle media = attribute(ref.media_box, "/MediaBox");
      QPDFObjectHandle crop = attribute(ref.crop_box, "/CropBox");
      // The page size: its MediaBox, else its CropBox, else 612 x 792 pt.
      if (auto size = box_size(media)) {
        std::tie(out.width, out.height) = *size;
      } else if (auto size = box_size(crop)) {
        std::tie(out.width, out.height) = *size;
      }
      visible = visible_box(media, crop, ref, own);
      // A page whose content streams only it names reads like no other page.
      if (!parts) signature = page_signature(ref, page, visible, out);
      return std::nullopt;
    });
    if (signature) {
      if (const auto remembered = remembered_.find(*signature); remembered != remembered_.end()) {
        out.content = remembered->second.content;
        for (const std::string& w : remembered->second.warnings) warnings.add(w);
        items_ += out.content.lines.size() + out.content.rects.size();
        return out;
      }
    }
    // A page that lists an annotation the reader let go of is read from a reader opened anew.
    stage("annotations", [&]() -> std::optional<PdfBackendError> {
      if (released_annotations_ && lists_released_annotation(page)) {
        session_.restore();
        released_annotations_ = false;
        page = session_.object(ref.page);
      }
      return std::nullopt;
    });
    extractor.set_page_box(visible);
    // The page's content runs as a form of its own, so that annotations after it start from
    // the default graphics state whatever the content left unbalanced.
    extractor.begin_form(Matrix{});
    stage("content", [&]() -> std::optional<PdfBackendError> {
      std::string content;
      QPDFObjectHandle contents = dict_key(page, "/Contents");
      std::vector<QPDFObjectHandle> streams;
      if (contents.isArray()) {
        streams = contents.getArrayAsVector();
      } else {
        streams.push_back(contents);
      }
      if (!budget_.charge_items(streams.size())) {
        return malformed(std::string(kContentBudgetMessage));
      }
      for (QPDFObjectHandle& stream : streams) {
        if (!stream.isStream()) continue;
        if (auto decode_error = decode_stream(stream, &content, kMaxStreamBytes)) {
          return malformed("page content decode failed: " + *decode_error);
        }
        // Operators may not run across stream boundaries glued together.
        content.push_back('\n');
      }
      if (!budget_.charge_bytes(content.size())) {
        return malformed(std::string(kContentBudgetMessage));
      }
      std::vector<std::unique_ptr<Frame>> frames;
      frames.push_back(
          std::make_unique<Frame>(std::make_shared<const std::string>(std::move(content)),
                                  attribute(ref.resources, "/Resources"), QPDFObjGen()));
      return run(extractor, frames);
    });
    extractor.end_form();
    stage("annotations", [&]() { return draw_annotations(extractor, page, own); });
    form_cache_.clear();
    form_cache_bytes_ = 0;
    implied_.clear();
    if (error) return make_err(std::move(*error));
    out.content = extractor.finish();
    items_ += out.content.lines.size() + out.content.rects.size();
    if (signature) remember(std::move(*signature), out.content, own);
    for (std::string& w : own) warnings.add(std::move(w));
    // Once read, such a page and its parts can go from the reader (see Session::drop); a page
    // listed again is then read again from a reader opened anew.
    if (parts) {
      for (const QPDFObjGen& og : *parts) session_.drop(og);
      session_.drop(ref.page);
    }
    return out;
  }

 private:
  // The objects only this page uses, when it is a page that nothing but its place in the page
  // tree names and that has content streams that nothing else names: those streams (and the
  // array that lists them), and its own resources when nothing else names them. None for any
  // other page, and when the reader cannot tell (see Session::dropping).
  std::optional<std::vector<QPDFObjGen>> own_parts(const PageRef& ref, QPDFObjectHandle page) {
    if (!session_.dropping() || !page.isDictionary() || session_.references(ref.page) > 1) {
      return std::nullopt;
    }
    const auto unique = [&](QPDFObjectHandle value) {
      return value.isIndirect() && session_.references(value.getObjGen()) <= 1;
    };
    std::vector<QPDFObjGen> parts;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      if (contents.isIndirect() && !unique(contents)) return std::nullopt;
      const int n = contents.getArrayNItems();
      if (n <= 0 || n > kMaxOwnStreams) return std::nullopt;
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle stream = contents.getArrayItem(i);
        if (!unique(stream)) return std::nullopt;
        parts.push_back(stream.getObjGen());
      }
      if (contents.isIndirect()) parts.push_back(contents.getObjGen());
    } else if (unique(contents)) {
      parts.push_back(contents.getObjGen());
    } else {
      return std::nullopt;
    }
    if (ref.resources == ref.page) {
      QPDFObjectHandle resources = page.getKey("/Resources");
      if (unique(resources)) parts.push_back(resources.getObjGen());
    }
    return parts;
  }
  // Content streams of one page looked at for own_parts.
  static constexpr int kMaxOwnStreams = 256;

  // What a page's text depends on, when it can be named by objects the page shares with
  // others: its content streams, resources, annotations and boxes. Pages with the same
  // signature read the same, so a repeated page is read once. None for a page whose parts
  // cannot be named cheaply.
  std::optional<std::string> page_signature(const PageRef& ref, QPDFObjectHandle page,
                                            const PageBox& visible, const ReaderPage& size) {
    constexpr int kMaxNamedParts = 64;
    std::string signature;
    auto name = [&](QPDFObjectHandle value) -> bool {
      if (value.isNull()) {
        signature += "-;";
        return true;
      }
      if (value.isIndirect()) {
        signature += object_name(value.getObjGen()) + ";";
        return true;
      }
      if (!value.isArray() || value.getArrayNItems() > kMaxNamedParts) return false;
      signature += "[";
      for (int i = 0; i < value.getArrayNItems(); ++i) {
        QPDFObjectHandle item = value.getArrayItem(i);
        if (!item.isIndirect()) return false;
        signature += object_name(item.getObjGen()) + ",";
      }
      signature += "];";
      return true;
    };
    if (!name(dict_key(page, "/Contents")) || !name(dict_key(page, "/Annots"))) return std::nullopt;
    // Resources written in the page itself are named by what they hold, when that is little.
    QPDFObjectHandle resources = attribute(ref.resources, "/Resources");
    if (resources.isIndirect()) {
      signature += object_name(resources.getObjGen()) + ";";
    } else if (!describe_small(resources, signature)) {
      return std::nullopt;
    }
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%a %a %a %a %d %d", visible.x0, visible.y0, visible.x1,
                  visible.y1, size.width, size.height);
    return signature + numbers;
  }

  // Appends a direct value as text: references by their object numbers, dictionaries and arrays
  // by their parts. False when it holds more than a few hundred parts.
  static bool describe_small(QPDFObjectHandle value, std::string& out) {
    constexpr std::size_t kMaxParts = 256;
    struct Part {
      QPDFObjectHandle value;
      std::string text;  // written as it is when `value` is not initialised
    };
    std::size_t parts = 0;
    std::vector<Part> pending{{value, ""}};  // an explicit stack, not recursion
    while (!pending.empty()) {
      Part part = std::move(pending.back());
      pending.pop_back();
      if (++parts > kMaxParts) return false;
      QPDFObjectHandle& item = part.value;
      if (!item.isInitialized()) {
        out += part.text;
      } else if (item.isIndirect()) {
        out += object_name(item.getObjGen()) + " R ";
      } else if (item.isDictionary()) {
        out += "<< ";
        pending.push_back({QPDFObjectHandle(), ">> "});
        for (const std::string& key : item.getKeys()) {
          if (++parts > kMaxParts) return false;
          pending.push_back({item.getKey(key), ""});
          pending.push_back({QPDFObjectHandle(), key + " "});
        }
      } else if (item.isArray()) {
        out += "[ ";
        pending.push_back({QPDFObjectHandle(), "] "});
        const int n = item.getArrayNItems();
        if (n < 0 || static_cast<std::size_t>(n) > kMaxParts) return false;
        for (int i = n - 1; i >= 0; --i) pending.push_back({item.getArrayItem(i), ""});
      } else {
        out += item.unparse() + " ";
      }
    }
    out += ";";
    return true;
  }

  // Keeps a page's reading for pages that share its signature; the most recent kept ones stay.
  void remember(std::string signature, const ExtractedPage& content,
                const std::vector<std::string>& warnings) {
    constexpr std::size_t kMaxRemembered = 64;
    constexpr std::size_t kMaxRememberedLines = 1 << 16;
    if (content.lines.size() + content.rects.size() > kMaxRememberedLines / kMaxRemembered) return;
    if (remembered_order_.size() >= kMaxRemembered) {
      remembered_.erase(remembered_order_.front());
      remembered_order_.erase(remembered_order_.begin());
    }
    remembered_order_.push_back(signature);
    remembered_.emplace(std::move(signature), Remembered{content, warnings});
  }

  QPDFObjectHandle attribute(QPDFObjGen holder, const char* key) {
    if (holder.getObj() == 0) return QPDFObjectHandle::newNull();
    return dict_key(session_.object(holder), key);
  }

  // The part of the page a viewer shows, in default user space: the CropBox clipped to the
  // MediaBox; a box that cannot be read gives way to the other, both to 612 x 792 pt.
  PageBox visible_box(QPDFObjectHandle media, QPDFObjectHandle crop, const PageRef& ref,
                      std::vector<std::string>& warnings) {
    const auto media_box = read_box(media);
    const auto crop_box = read_box(crop);
    if (ref.media_box.getObj() != 0 && !media_box) {
      warnings.push_back("the page's MediaBox could not be read; " +
                         std::string(crop_box ? "its CropBox" : "612 x 792 pt") + " was used");
    }
    if (!crop_box) return media_box.value_or(PageBox{});
    if (!media_box) return *crop_box;
    const PageBox clipped{
        std::max(crop_box->x0, media_box->x0), std::max(crop_box->y0, media_box->y0),
        std::min(crop_box->x1, media_box->x1), std::min(crop_box->y1, media_box->y1)};
    if (!(clipped.x1 > clipped.x0) || !(clipped.y1 > clipped.y0)) return *media_box;
    return clipped;
  }

  // Runs the frames until the last one ends.
  std::optional<PdfBackendError> run(TextExtractor& extractor,
                                     std::vector<std::unique_ptr<Frame>>& frames) {
    std::vector<PdfValue> operands;
    std::string_view op;
    const std::size_t base = frames.size() - 1;
    while (frames.size() > base) {
      Frame& frame = *frames.back();
      if (!frame.next(op, operands)) {
        if (frames.size() - 1 > base) extractor.end_form();
        frames.pop_back();
        continue;
      }
      if (op == "Tf") {
        set_font(extractor, frame.resources, operands);
      } else if (op == "Do") {
        auto form = open_form(extractor, frame, operands, frames);
        if (!form.ok()) return std::move(form.error());
        if (form.value()) frames.push_back(std::move(form.value()));
      } else if (op == "ID") {
        extractor.paint_image();
      } else if (op == "BDC") {
        extractor.operation(op, operands);
        if (!budget_.charge_replacement(extractor.take_replacement_bytes())) {
          return malformed(std::string(kContentBudgetMessage));
        }
        if (hides(frame, operands)) extractor.hide_marked_content();
      } else {
        extractor.operation(op, operands);
      }
      if (items_ + extractor.item_count() > kContentItemBudget) {
        return malformed(std::string(kContentBudgetMessage));
      }
    }
    return std::nullopt;
  }

  // The page's annotations that draw_annotations reads.
  std::size_t annotations_read(QPDFObjectHandle annotations) const {
    const auto count = static_cast<std::size_t>(std::max(0, annotations.getArrayNItems()));
    return std::min({count, kMaxPageAnnotations, kMaxDocumentAnnotations - annotations_});
  }

  // Whether the page lists an annotation that the reader let go of (see draw_annotations).
  bool lists_released_annotation(QPDFObjectHandle page) {
    QPDFObjectHandle annotations = dict_key(page, "/Annots");
    if (!annotations.isArray()) return false;
    const std::size_t read = annotations_read(annotations);
    for (std::size_t i = 0; i < read; ++i) {
      QPDFObjectHandle item = annotations.getArrayItem(static_cast<int>(i));
      if (item.isIndirect() && session_.released(item.getObjGen())) return true;
    }
    return false;
  }

  std::optional<PdfBackendError> draw_annotations(TextExtractor& extractor, QPDFObjectHandle page,
                                                  std::vector<std::string>& warnings) {
    QPDFObjectHandle annotations = dict_key(page, "/Annots");
    if (!annotations.isArray()) return std::nullopt;
    const auto count = static_cast<std::size_t>(std::max(0, annotations.getArrayNItems()));
    const std::size_t read = annotations_read(annotations);
    if (read < count) {
      std::string warning = "only the first " + thousands(read) + " of the page's " +
                            thousands(count) + " annotations were read";
      if (read < std::min(count, kMaxPageAnnotations)) {
        warning += ": a document's first " + thousands(kMaxDocumentAnnotations) + " are read";
      }
      warnings.push_back(std::move(warning));
    }
    annotations_ += read;
    if (!budget_.charge_items(read)) {
      return malformed(std::string(kContentBudgetMessage));
    }
    // Each annotation the page's own list names once goes from the reader once it is drawn, the
    // list being the only way the reader comes to annotations; a page that lists it again is
    // read from a reader opened anew (see lists_released_annotation). A list that other pages
    // share keeps its annotations, counted as held.
    std::vector<QPDFObjGen> own;
    if (session_.dropping() &&
        (!annotations.isIndirect() || session_.references(annotations.getObjGen()) <= 1)) {
      own.reserve(read);
      for (std::size_t i = 0; i < read; ++i) {
        QPDFObjectHandle item = annotations.getArrayItem(static_cast<int>(i));
        if (item.isIndirect()) own.push_back(item.getObjGen());
      }
      std::sort(own.begin(), own.end());
    }
    const auto listed_once = [&](QPDFObjGen og) {
      const auto [first, last] = std::equal_range(own.begin(), own.end(), og);
      return last - first == 1;
    };
    FieldNotes notes;
    for (std::size_t i = 0; i < read; ++i) {
      QPDFObjectHandle annotation = annotations.getArrayItem(static_cast<int>(i));
      auto error = draw_annotation(extractor, annotation, notes);
      if (annotation.isIndirect()) {
        if (listed_once(annotation.getObjGen())) {
          let_go_of(annotation);
          released_annotations_ = true;
        } else {
          session_.note(annotation.getObjGen());
        }
      }
      if (error) return error;
    }
    const bool value_cut = notes.value_cut, fields_left_out = notes.fields_left_out;
    if (value_cut) {
      warnings.push_back("a form field's value was shown up to " + thousands(kMaxFieldValueLines) +
                         " lines or " + thousands(kMaxFieldValueBytes >> 10) +
                         " KiB; the rest was left out");
    }
    if (fields_left_out) {
      warnings.push_back("form fields' values were shown up to the document's first " +
                         thousands(kMaxDocumentFieldLines) + " lines; the rest were left out");
    }
    return std::nullopt;
  }

  // What drawing fields' values left out on a page.
  struct FieldNotes {
    bool value_cut = false;
    bool fields_left_out = false;
  };

  std::optional<PdfBackendError> draw_annotation(TextExtractor& extractor,
                                                 QPDFObjectHandle annotation, FieldNotes& notes) {
    if (!is_shown(annotation) || !layer_shown(dict_key(annotation, "/OC"))) return std::nullopt;
    auto appearance = normal_appearance(annotation);
    // A form that asks viewers to draw its fields (/NeedAppearances), or a field without an
    // appearance, shows the field's value as a viewer draws it.
    if (!appearance || needs_appearances()) {
      if (name_text(dict_key(annotation, "/Subtype")) == "Widget") {
        const auto value = field_value_of(annotation);
        if (value && !value->lines.empty()) {
          const std::size_t shown =
              std::min(value->lines.size(), kMaxDocumentFieldLines - field_lines_);
          notes.fields_left_out = notes.fields_left_out || shown < value->lines.size();
          if (shown == 0) return std::nullopt;
          if (auto error = charge_draw(DrawCost{value->bytes, 1, 1})) return error;
          field_lines_ += shown;
          notes.value_cut = notes.value_cut || value->cut;
          draw_field_value(extractor, annotation, value->lines, shown);
          if (++items_ > kContentItemBudget) {
            return malformed(std::string(kContentBudgetMessage));
          }
          return std::nullopt;
        }
      }
    }
    if (!appearance) return std::nullopt;
    const auto matrix = appearance_matrix(annotation, *appearance);
    if (!matrix) return std::nullopt;
    std::vector<std::unique_ptr<Frame>> frames;
    auto frame = draw_form(extractor, *appearance, form_resources(*appearance, field_resources()),
                           *matrix, frames);
    if (!frame.ok()) return std::move(frame.error());
    if (frame.value()) {
      frames.push_back(std::move(frame.value()));
      if (auto error = run(extractor, frames)) return error;
      extractor.end_form();
    }
    if (++items_ > kContentItemBudget) return malformed(std::string(kContentBudgetMessage));
    return std::nullopt;
  }

  // The value a text or choice field shows, decoded once for all the widgets that share it.
  // Null for other fields, for password fields and for fields without a value.
  std::shared_ptr<const FieldValue> field_value_of(QPDFObjectHandle widget) {
    const std::string type = name_text(field_attribute(widget, "/FT"));
    if (type != "Tx" && type != "Ch") return nullptr;
    constexpr std::uint32_t kPassword = 1 << 13;
    const double flags = number_or(field_attribute(widget, "/Ff"), 0);
    if (flags >= 0 && flags < 4294967296.0 && (static_cast<std::uint32_t>(flags) & kPassword)) {
      return nullptr;
    }
    QPDFObjectHandle holder = field_holder(widget, "/V");
    if (!holder.isDictionary()) return nullptr;
    QPDFObjectHandle value = holder.getKey("/V");
    QPDFObjectHandle options_holder =
        type == "Ch" ? field_holder(widget, "/Opt") : QPDFObjectHandle::newNull();
    QPDFObjectHandle options = dict_key(options_holder, "/Opt");
    // A value or options that are objects of their own are known by them, else by the field
    // that holds them.
    const auto key_of = [](QPDFObjectHandle item, QPDFObjectHandle field) {
      return item.isIndirect() ? item.getObjGen() : field.getObjGen();
    };
    const FieldKey key{key_of(value, holder),
                       options.isArray() ? key_of(options, options_holder) : QPDFObjGen()};
    // A value the widget holds itself is its own: it is read for it alone, not kept.
    const bool shared = key.value.getObj() != 0 && key.value != widget.getObjGen() &&
                        (!options.isArray() || key.options.getObj() != 0);
    if (shared) {
      if (const auto it = field_values_.find(key); it != field_values_.end()) return it->second;
    }
    static const FieldOptions kNone;
    std::shared_ptr<const FieldOptions> kept;
    if (options.isArray()) kept = options_of(options, key.options);
    auto shown = std::make_shared<const FieldValue>(field_value(value, kept ? *kept : kNone));
    if (shared) field_values_.emplace(key, shown);
    return shown;
  }

  // A choice field's options, read once per object they are known by (none: read each time).
  std::shared_ptr<const FieldOptions> options_of(QPDFObjectHandle options, QPDFObjGen key) {
    if (key.getObj() != 0) {
      if (const auto it = field_options_.find(key); it != field_options_.end()) return it->second;
    }
    auto map = std::make_shared<const FieldOptions>(field_options(options));
    if (key.getObj() != 0) field_options_.emplace(key, map);
    return map;
  }

  // Whether the document can still afford `cost`.
  bool affords(const DrawCost& cost) const {
    return cost.bytes <= budget_.remaining_bytes() && cost.draws <= budget_.remaining_items() &&
           cost.text_draws <= kMaxDocumentTextDraws - text_draws_ &&
           cost.bytes <= kMaxDocumentDrawnBytes - drawn_bytes_;
  }

  // Counts what the reader is about to draw on its own behalf (a form, an appearance, a field's
  // value). The error once the document's budget is spent.
  std::optional<PdfBackendError> charge_draw(const DrawCost& cost) {
    if (!affords(cost)) return malformed(std::string(kContentBudgetMessage));
    budget_.charge_items(cost.draws);
    budget_.charge_bytes(cost.bytes);
    text_draws_ += cost.text_draws;
    drawn_bytes_ += cost.bytes;
    return std::nullopt;
  }

  bool needs_appearances() {
    if (!need_appearances_) {
      QPDFObjectHandle flag =
          dict_key(dict_key(session_.qpdf().getRoot(), "/AcroForm"), "/NeedAppearances");
      need_appearances_ = flag.isBool() && flag.getBoolValue();
    }
    return *need_appearances_;
  }

  // The field's value drawn inside its rectangle in the size of its default appearance, line
  // under line from the top for several lines, centred vertically for one; its first `count`
  // lines.
  void draw_field_value(TextExtractor& extractor, QPDFObjectHandle widget,
                        const std::vector<std::string>& lines, std::size_t count) {
    const auto rect = read_box(dict_key(widget, "/Rect"));
    if (!rect) return;
    const double height = rect->y1 - rect->y0;
    double size = default_appearance_size(widget);
    if (size <= 0) size = std::clamp(height * 0.7, 1.0, 12.0);
    const double lead = size * 1.15;
    double y = lines.size() == 1 ? (height - size) / 2 + size * 0.25 : height - 2 - size;
    extractor.begin_form(Matrix{1, 0, 0, 1, rect->x0, rect->y0});
    extractor.operation("BT", {});
    extractor.set_font(&value_font_, "FieldValue", size);
    const PdfValue start[2] = {number_value(2), number_value(y)};
    extractor.operation("Td", start);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        const PdfValue down[2] = {number_value(0), number_value(-lead)};
        extractor.operation("Td", down);
      }
      const PdfValue shown[1] = {string_value(utf16_codes(lines[i]))};
      extractor.operation("Tj", shown);
    }
    extractor.operation("ET", {});
    extractor.end_form();
  }

  // The form's resources for appearance streams that name none: the interactive form's
  // default resources, as viewers use them.
  QPDFObjectHandle field_resources() {
    return dict_key(dict_key(session_.qpdf().getRoot(), "/AcroForm"), "/DR");
  }

  static const PdfValue* last_name(const std::vector<PdfValue>& operands) {
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (it->is_name()) return &*it;
    }
    return nullptr;
  }

  void set_font(TextExtractor& extractor, QPDFObjectHandle resources,
                const std::vector<PdfValue>& operands) {
    const PdfValue* name = last_name(operands);
    double size = 0;
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
      if (it->is_number()) {
        size = it->number;
        break;
      }
    }
    if (name == nullptr) {
      extractor.set_font(nullptr, "Unknown", size);
      return;
    }
    const std::size_t built = fonts_.built();
    const Font* font = fonts_.font_for(resources, name->text);
    // Once a font is built, the reader keeps nothing of its objects: the font cache finds it
    // by its object from now on.
    if (fonts_.built() != built)
      let_go_of(dict_key(dict_key(resources, "/Font"), "/" + name->text));
    extractor.set_font(font, name->text, size);
  }

  // Lets the reader go of `root`, an object it never reads again once read (see
  // Session::release), and of each object that only it leads to through objects only it leads
  // to; what others share stays, counted as held.
  void let_go_of(QPDFObjectHandle root) {
    if (!root.isIndirect()) return;
    // Values looked at for the objects only the root leads to; a font or an annotation holds
    // a few hundred.
    constexpr std::size_t kMaxValuesWalked = 4096;
    std::vector<QPDFObjGen> own;
    if (session_.dropping()) {
      std::size_t walked = 0;
      std::vector<QPDFObjectHandle> pending{root};
      const auto follow = [&](QPDFObjectHandle item) {
        ++walked;
        if (item.isIndirect()) {
          const QPDFObjGen og = item.getObjGen();
          session_.note(og);
          if (session_.references(og) > 1) return;
          own.push_back(og);
          pending.push_back(std::move(item));
        } else if (item.isDictionary() || item.isArray() || item.isStream()) {
          pending.push_back(std::move(item));
        }
      };
      while (!pending.empty() && walked < kMaxValuesWalked) {
        QPDFObjectHandle value = std::move(pending.back());
        pending.pop_back();
        if (value.isStream()) value = value.getDict();
        if (value.isDictionary()) {
          for (const std::string& key : value.getKeys()) {
            if (walked >= kMaxValuesWalked) break;
            follow(value.getKey(key));
          }
        } else if (value.isArray()) {
          const int n = value.getArrayNItems();
          for (int i = 0; i < n && walked < kMaxValuesWalked; ++i) follow(value.getArrayItem(i));
        }
      }
    }
    session_.note(root.getObjGen());
    session_.release(root.getObjGen());
    for (const QPDFObjGen& og : own) session_.drop(og);
  }

  // A form read once per document for what its content does, its decoding and reading charged
  // to the budget then. Its decoded data is kept for drawing it again on the same page when it
  // shows text and is small.
  Result<std::shared_ptr<const FormInfo>, PdfBackendError> form_info(QPDFObjectHandle stream) {
    const QPDFObjGen og = stream.getObjGen();
    if (const auto known = forms_.find(og); known != forms_.end()) return known->second;
    // Decoded no further than the document may still read.
    const std::size_t allowed =
        std::min({kMaxStreamBytes, budget_.remaining_bytes(),
                  static_cast<std::size_t>(kMaxDocumentDrawnBytes - drawn_bytes_)});
    std::string data;
    const DecodeOutcome decoded = decode_stream_within(stream, &data, allowed);
    if (decoded.over_limit && allowed < kMaxStreamBytes) {
      return make_err(malformed(std::string(kContentBudgetMessage)));
    }
    if (decoded.error) return make_err(malformed("page content decode failed: " + *decoded.error));
    if (auto error = charge_draw(DrawCost{data.size(), 1, 0})) return make_err(std::move(*error));
    auto info = std::make_shared<FormInfo>();
    info->bytes = data.size();
    info->own_resources = dict_key(stream.getDict(), "/Resources").isDictionary();
    const std::size_t room =
        (kMaxKeptFormBytes - std::min(kMaxKeptFormBytes, kept_bytes_)) / sizeof(KeptOperator);
    auto content =
        std::make_shared<FormContent>(read_form_content(data, std::min(kMaxKeptOperators, room)));
    const std::size_t footprint = content->footprint();
    if (!budget_.charge_bytes(footprint)) {
      return make_err(malformed(std::string(kContentBudgetMessage)));
    }
    if (content->kept) kept_bytes_ += footprint;
    info->content = std::move(content);
    if (!info->content->kept && og.getObj() != 0 && data.size() <= kMaxCachedFormBytes &&
        form_cache_bytes_ + data.size() <= kMaxFormCacheBytes) {
      form_cache_bytes_ += data.size();
      form_cache_.emplace(og, std::make_shared<const std::string>(std::move(data)));
    }
    if (og.getObj() != 0) forms_.emplace(og, info);
    return std::shared_ptr<const FormInfo>(std::move(info));
  }

  // A form's decoded data: kept from reading it on this page, or decoded again (its reading
  // is charged to each draw).
  Result<std::shared_ptr<const std::string>, PdfBackendError> form_data(QPDFObjectHandle stream) {
    const auto cached = form_cache_.find(stream.getObjGen());
    if (cached != form_cache_.end()) return cached->second;
    std::string data;
    if (auto error = decode_stream(stream, &data, kMaxStreamBytes)) {
      return make_err(malformed("page content decode failed: " + *error));
    }
    return std::make_shared<const std::string>(std::move(data));
  }

  // The resources a form's content uses: its own, or else those of what draws it.
  static QPDFObjectHandle form_resources(QPDFObjectHandle stream, QPDFObjectHandle inherited) {
    QPDFObjectHandle own = dict_key(stream.getDict(), "/Resources");
    return own.isDictionary() ? own : inherited;
  }

  // The Form XObject a name draws in `resources`: a form stream whose layer is shown, or null.
  QPDFObjectHandle drawn_form(QPDFObjectHandle resources, const std::string& name) {
    QPDFObjectHandle xobject = dict_key(dict_key(resources, "/XObject"), "/" + name);
    if (!xobject.isStream()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle dict = xobject.getDict();
    if (name_text(dict_key(dict, "/Subtype")) != "Form" || !layer_shown(dict_key(dict, "/OC"))) {
      return QPDFObjectHandle::newNull();
    }
    return xobject;
  }

  // What drawing `form` with `levels` levels of forms open to it (itself the first) costs in
  // all, the forms it draws counted as often as it draws them. Forms that draw one another are
  // counted as if drawn at every level, so that the cost bounds what drawing it can do; each
  // form and level is weighed once per page and resources. `resources` are those its content
  // uses. The error when reading a form spends the budget.
  Result<DrawCost, PdfBackendError> implied_cost(const QPDFObjectHandle& form,
                                                 const std::shared_ptr<const FormInfo>& info,
                                                 const QPDFObjectHandle& resources,
                                                 std::size_t levels) {
    struct Pending {
      QPDFObjectHandle resources;
      std::shared_ptr<const FormInfo> info;
      std::size_t levels = 0;
      ImpliedKey key;
      std::size_t next = 0;  // the next name it draws to weigh
      DrawCost sum;
    };
    const auto key_of = [](const QPDFObjectHandle& f, const FormInfo& i, const QPDFObjectHandle& r,
                           std::size_t l) {
      return ImpliedKey{f.getObjGen(), l, i.own_resources ? nullptr : r.getObjectPtr()};
    };
    const ImpliedKey root = key_of(form, *info, resources, levels);
    if (const auto known = implied_.find(root); known != implied_.end()) {
      return known->second.first;
    }
    std::vector<Pending> stack;
    stack.push_back({resources, info, levels, root, 0, info->own_cost()});
    DrawCost result;
    while (!stack.empty()) {
      Pending& top = stack.back();
      const auto& draws = top.info->content->draws;
      if (top.levels > 1 && top.next < draws.size()) {
        const auto& [name, times] = draws[top.next++];
        QPDFObjectHandle child = drawn_form(top.resources, name);
        if (child.isNull()) continue;
        auto child_info = form_info(child);
        if (!child_info.ok()) return make_err(std::move(child_info.error()));
        QPDFObjectHandle child_resources = form_resources(child, top.resources);
        const ImpliedKey key = key_of(child, *child_info.value(), child_resources, top.levels - 1);
        if (const auto known = implied_.find(key); known != implied_.end()) {
          top.sum.add(known->second.first, times);
          continue;
        }
        const DrawCost own_cost = child_info.value()->own_cost();
        stack.push_back(
            {child_resources, std::move(child_info.value()), top.levels - 1, key, 0, own_cost});
        continue;
      }
      // Done: its cost goes to the form that draws it, as often as it draws it.
      const DrawCost sum = top.sum;
      implied_.emplace(top.key, std::pair{sum, top.resources});
      stack.pop_back();
      if (stack.empty()) {
        result = sum;
        break;
      }
      Pending& parent = stack.back();
      parent.sum.add(sum, parent.info->content->draws[parent.next - 1].second);
    }
    return result;
  }

  // Draws a form (a Form XObject or an annotation's appearance) whose content uses `resources`,
  // with `matrix`, given the frames open. The whole cost the draw implies must fit the budget
  // before anything is drawn; the draw's own cost is charged then. A form without text is drawn
  // from its kept operators, and one whose operators leave nothing behind is passed over when
  // no path waits to be painted. The frame to run, or null when nothing is left to run.
  Result<std::unique_ptr<Frame>, PdfBackendError> draw_form(
      TextExtractor& extractor, const QPDFObjectHandle& form, const QPDFObjectHandle& resources,
      const Matrix& matrix, const std::vector<std::unique_ptr<Frame>>& frames) {
    std::unique_ptr<Frame> none;
    auto info = form_info(form);
    if (!info.ok()) return make_err(std::move(info.error()));
    const FormInfo& known = *info.value();
    const std::size_t levels = kMaxFormDepth + 1 - std::min(kMaxFormDepth, frames.size());
    auto implied = implied_cost(form, info.value(), resources, levels);
    if (!implied.ok()) return make_err(std::move(implied.error()));
    if (!affords(implied.value())) return make_err(malformed(std::string(kContentBudgetMessage)));
    if (auto error = charge_draw(known.own_cost())) return make_err(std::move(*error));
    if (known.content->kept) {
      if (known.content->inert && !extractor.has_pending_path()) return none;
      extractor.begin_form(matrix);
      return std::make_unique<Frame>(known.content, resources, form.getObjGen());
    }
    auto data = form_data(form);
    if (!data.ok()) return make_err(std::move(data.error()));
    extractor.begin_form(matrix);
    return std::make_unique<Frame>(std::move(data.value()), resources, form.getObjGen());
  }

  // What a name of the frame's XObjects draws, looked up once per frame (for the first few
  // thousand names).
  const DrawnXObject& resolve(Frame& frame, const std::string& name) {
    constexpr std::size_t kMaxResolvedNames = 4096;
    if (const auto known = frame.xobjects.find(name); known != frame.xobjects.end()) {
      return known->second;
    }
    DrawnXObject drawn;
    QPDFObjectHandle xobject = dict_key(dict_key(frame.resources, "/XObject"), "/" + name);
    if (xobject.isStream()) {
      QPDFObjectHandle dict = xobject.getDict();
      const std::string subtype = name_text(dict_key(dict, "/Subtype"));
      if (subtype == "Image") {
        drawn.kind = DrawnXObject::Kind::Image;
      } else if (subtype == "Form" && layer_shown(dict_key(dict, "/OC"))) {
        drawn.kind = DrawnXObject::Kind::Form;
        drawn.resources = form_resources(xobject, frame.resources);
        drawn.matrix = matrix_of(dict_key(dict, "/Matrix"));
        drawn.form = std::move(xobject);
      }
    }
    if (frame.xobjects.size() < kMaxResolvedNames) {
      return frame.xobjects.emplace(name, std::move(drawn)).first->second;
    }
    frame.looked_up = std::move(drawn);
    return frame.looked_up;
  }

  // For "Do": marks an image, or opens a Form XObject's content as a new frame. Nothing when
  // the object is missing, is being drawn already (it would draw itself without end) or is
  // nested too deep.
  Result<std::unique_ptr<Frame>, PdfBackendError> open_form(
      TextExtractor& extractor, Frame& frame, const std::vector<PdfValue>& operands,
      const std::vector<std::unique_ptr<Frame>>& frames) {
    std::unique_ptr<Frame> none;
    const PdfValue* name = last_name(operands);
    if (name == nullptr) return none;
    const DrawnXObject& drawn = resolve(frame, name->text);
    if (drawn.kind == DrawnXObject::Kind::Image) {
      extractor.paint_image();
      return none;
    }
    if (drawn.kind != DrawnXObject::Kind::Form || frames.size() > kMaxFormDepth) return none;
    const QPDFObjGen og = drawn.form.getObjGen();
    for (const auto& open : frames) {
      if (og.getObj() != 0 && open->form == og) return none;
    }
    return draw_form(extractor, drawn.form, drawn.resources, drawn.matrix, frames);
  }

  // Whether marked content opened by BDC is optional content (/OC) whose layer is off.
  // Each property name is looked up once per frame, each membership dictionary that is an
  // object of its own once per document, so that a stream of BDC operators stays linear.
  bool hides(Frame& frame, const std::vector<PdfValue>& operands) {
    if (operands.size() < 2 || !operands[0].is_name() || operands[0].text != "OC") return false;
    const PdfValue& properties = operands[1];
    if (!properties.is_name()) return false;
    const auto known = frame.hidden_properties.find(properties.text);
    if (known != frame.hidden_properties.end()) return known->second;
    const bool hidden =
        !layer_shown(dict_key(dict_key(frame.resources, "/Properties"), "/" + properties.text));
    frame.hidden_properties.emplace(properties.text, hidden);
    return hidden;
  }

  // Whether an optional content group, or a membership dictionary of groups, is shown in the
  // document's default configuration. Anything else is shown.
  bool layer_shown(QPDFObjectHandle layer) {
    if (!layer.isDictionary()) return true;
    const std::set<QPDFObjGen>& off = layers_off();
    if (name_text(dict_key(layer, "/Type")) != "OCMD") return !off.contains(layer.getObjGen());
    const QPDFObjGen og = layer.getObjGen();
    if (og.getObj() != 0) {
      const auto known = memberships_shown_.find(og);
      if (known != memberships_shown_.end()) return known->second;
    }
    QPDFObjectHandle groups = dict_key(layer, "/OCGs");
    std::size_t shown = 0, hidden = 0;
    const auto count_group = [&](QPDFObjectHandle group) {
      if (!group.isDictionary()) return;
      ++(off.contains(group.getObjGen()) ? hidden : shown);
    };
    if (groups.isArray()) {
      const int n = std::min(groups.getArrayNItems(), static_cast<int>(kMaxMembershipGroups));
      for (int i = 0; i < n; ++i) count_group(groups.getArrayItem(i));
    } else {
      count_group(groups);
    }
    const std::string policy = name_text(dict_key(layer, "/P"));
    bool result = true;
    if (shown + hidden == 0) {
      result = true;
    } else if (policy == "AllOn") {
      result = hidden == 0;
    } else if (policy == "AnyOff") {
      result = hidden > 0;
    } else if (policy == "AllOff") {
      result = shown == 0;
    } else {
      result = shown > 0;  // AnyOn, the default
    }
    if (og.getObj() != 0) memberships_shown_.emplace(og, result);
    return result;
  }

  // The optional content groups that the default configuration turns off: those its /OFF
  // lists, or, where its base state is off, every group its /ON does not list.
  const std::set<QPDFObjGen>& layers_off() {
    if (layers_off_) return *layers_off_;
    layers_off_.emplace();
    QPDFObjectHandle properties = dict_key(session_.qpdf().getRoot(), "/OCProperties");
    QPDFObjectHandle config = dict_key(properties, "/D");
    const auto each = [](QPDFObjectHandle list, auto&& use) {
      if (!list.isArray()) return;
      const int n = std::min(list.getArrayNItems(), static_cast<int>(kMaxLayerEntries));
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle group = list.getArrayItem(i);
        if (group.isDictionary()) use(group.getObjGen());
      }
    };
    if (name_text(dict_key(config, "/BaseState")) == "OFF") {
      std::set<QPDFObjGen> on;
      each(dict_key(config, "/ON"), [&](QPDFObjGen og) { on.insert(og); });
      each(dict_key(properties, "/OCGs"), [&](QPDFObjGen og) {
        if (!on.contains(og)) layers_off_->insert(og);
      });
    } else {
      each(dict_key(config, "/OFF"), [&](QPDFObjGen og) { layers_off_->insert(og); });
    }
    return *layers_off_;
  }

  Session& session_;
  DocumentBudget& budget_;
  std::uint64_t& items_;
  FontCache fonts_;
  std::optional<std::set<QPDFObjGen>> layers_off_;
  std::map<QPDFObjGen, bool> memberships_shown_;
  std::map<QPDFObjGen, std::shared_ptr<const std::string>> form_cache_;
  std::size_t form_cache_bytes_ = 0;
  // Forms read, by object; and the memory their kept operators take.
  std::map<QPDFObjGen, std::shared_ptr<const FormInfo>> forms_;
  std::size_t kept_bytes_ = 0;
  // What drawing a form with so many levels open costs, by form, levels and the resources it
  // inherits (null when it has its own), which the entry keeps alive; for the page being read.
  struct ImpliedKey {
    QPDFObjGen form;
    std::size_t levels = 0;
    const void* inherited = nullptr;
    bool operator<(const ImpliedKey& other) const {
      return std::tie(form, levels, inherited) <
             std::tie(other.form, other.levels, other.inherited);
    }
  };
  std::map<ImpliedKey, std::pair<DrawCost, QPDFObjectHandle>> implied_;
  std::optional<bool> need_appearances_;
  // Annotations looked at and lines of field values shown, in the document.
  std::size_t annotations_ = 0;
  // Whether an annotation went from the reader since it was last opened.
  bool released_annotations_ = false;
  std::size_t field_lines_ = 0;
  std::uint64_t text_draws_ = 0;   // draws whose text was read
  std::uint64_t drawn_bytes_ = 0;  // see kMaxDocumentDrawnBytes
  // Field values by what holds the value and the options (the objects, or the fields that hold
  // them); options likewise.
  struct FieldKey {
    QPDFObjGen value, options;
    bool operator<(const FieldKey& other) const {
      return value < other.value || (value == other.value && options < other.options);
    }
  };
  std::map<FieldKey, std::shared_ptr<const FieldValue>> field_values_;
  std::map<QPDFObjGen, std::shared_ptr<const FieldOptions>> field_options_;
  struct Remembered {
    ExtractedPage content;
    std::vector<std::string> warnings;
  };
  std::map<std::string, Remembered> remembered_;
  std::vector<std::string> remembered_order_;
  Font value_font_ = field_value_font();
};

// A damaged information dictionary costs the producer, not the document.
std::optional<std::string> producer_of(QPDF& qpdf) try {
  QPDFObjectHandle producer = dict_key(qpdf.getTrailer().getKey("/Info"), "/Producer");
  if (!producer.isString()) return std::nullopt;
  std::string text = normalize_pdf_text(producer.getUTF8Value());
  // At most 1 KiB, cut at a character boundary.
  constexpr std::size_t kMaxProducerBytes = 1024;
  if (text.size() > kMaxProducerBytes) {
    std::size_t cut = kMaxProducerBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
} catch (const std::exception&) {
  return std::nullopt;
}

// qpdf decodes cross-reference streams while it opens a file, before anything else can look at
// them: their predictor rows are checked in the file's text first. Every dictionary that names
// itself /Type /XRef is looked at, the first 1,024 of them.
bool xref_predictors_fit(std::string_view bytes) {
  constexpr std::size_t kMaxChecked = 1024;
  constexpr std::size_t kMaxDictionaryReach = 4096;  // from " obj" to "/XRef"
  std::size_t checked = 0;
  for (std::size_t at = bytes.find("/XRef"); at != std::string_view::npos && checked < kMaxChecked;
       at = bytes.find("/XRef", at + 5)) {
    const std::size_t from = at > kMaxDictionaryReach ? at - kMaxDictionaryReach : 0;
    const std::size_t obj = bytes.substr(from, at - from).rfind(" obj");
    if (obj == std::string_view::npos) continue;
    const auto dict = leading_dict(bytes.substr(from + obj + 4));
    if (!dict || dict_get(*dict, "Type") != std::optional<std::string_view>("/XRef")) continue;
    ++checked;
    const auto parms_value = dict_get(*dict, "DecodeParms");
    const auto parms = parms_value ? leading_dict(*parms_value) : std::nullopt;
    if (!parms) continue;
    auto number = [&](const char* key, double fallback) {
      const auto value = dict_get(*parms, key);
      const auto parsed = value ? parse_pdf_number(trim_pdf_space(*value)) : std::nullopt;
      return parsed && std::isfinite(*parsed) ? *parsed : fallback;
    };
    if (number("Predictor", 1) < 2) continue;
    const double row_bits =
        number("Colors", 1) * number("BitsPerComponent", 8) * number("Columns", 1);
    if (!(std::fabs(row_bits) / 8 <= 1 << 20)) return false;
  }
  return true;
}

std::string load_failed(const std::string& what) {
  return "modern PDF load failed: " + what;
}

Result<ReaderDocument, PdfBackendError> read_document(std::string_view bytes,
                                                      const ReaderPageSink& on_page) {
  ReaderDocument document;
  if (!xref_predictors_fit(bytes)) {
    return make_err(
        malformed(load_failed("cross-reference stream predictor rows are larger than 1 MiB")));
  }
  Session session(bytes);
  try {
    session.open();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      document.password_required = true;
      document.encrypted = true;
      return document;
    }
    return make_err(malformed(load_failed(e.what())));
  }
  document.encrypted = session.qpdf().isEncrypted();
  document.extraction_allowed = session.qpdf().allowExtractAll();

  DocumentBudget budget;
  SurveyResult survey;
  if (auto error = survey_document(session.qpdf(), bytes, budget, survey)) {
    return make_err(malformed(load_failed(*error)));
  }
  // Every reopening parses the repaired objects again, which bounds how many are worth it.
  std::uint64_t reopenings = kMaxSessions - 1;
  if (survey.repaired_values > 0) {
    reopenings = std::min(reopenings, kMaxRepairValuesReparsed / survey.repaired_values);
  }
  const std::size_t objects = survey.objects.size();
  session.set_survey(std::move(survey.repairs), std::move(survey.objects), survey.values,
                     static_cast<std::size_t>(reopenings));
  if (!document.encrypted) document.producer = producer_of(session.qpdf());
  // A page tree that claims more pages than the ceiling, in a file with objects enough for that
  // many, is refused before any page is read; one that claims fewer is refused once its walk
  // finds more.
  const double claimed =
      number_or(dict_key(dict_key(session.qpdf().getRoot(), "/Pages"), "/Count"), 0);
  if (claimed > static_cast<double>(kMaxDocumentPages) && objects > kMaxDocumentPages) {
    return make_err(malformed(std::string(kTooManyPagesMessage)));
  }

  // Each page is handed on once the next one is read, so that what the walk left out can be
  // told on the last page.
  std::uint64_t items = 0;
  PageWalker walker(session, budget);
  DocumentReader reader(session, budget, items);
  std::optional<ReaderPage> held;
  auto hand_on = [&](ReaderPage&& page) {
    if (on_page) {
      on_page(std::move(page));
    } else {
      document.pages.push_back(std::move(page));
    }
  };
  bool first = true;
  std::size_t pages = 0;
  while (true) {
    auto next = walker.next();
    if (!next.ok()) return make_err(std::move(next.error()));
    if (!next.value()) break;
    if (++pages > kMaxDocumentPages) return make_err(malformed(std::string(kTooManyPagesMessage)));
    if (++items > kContentItemBudget)
      return make_err(malformed(std::string(kContentBudgetMessage)));
    Warnings warnings;
    if (first) {
      for (std::string& w : survey.warnings) warnings.add(std::move(w));
      first = false;
    }
    auto read = reader.read_page(*next.value(), warnings);
    if (!read.ok()) return make_err(std::move(read.error()));
    read.value().warnings = warnings.take();
    if (held) hand_on(std::move(*held));
    held = std::move(read.value());
  }
  if (!held) return make_err(malformed("no pages found"));
  for (std::string& w : walker.warnings()) held->warnings.push_back(std::move(w));
  hand_on(std::move(*held));
  document.openings = session.openings();
  return document;
}

}  // namespace

Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes,
                                                          const ReaderPageSink& on_page) {
  try {
    return read_document(bytes, on_page);
  } catch (const std::bad_alloc&) {
    return make_err(malformed(load_failed("out of memory")));
  } catch (const std::exception& e) {
    return make_err(malformed(load_failed(e.what())));
  }
}

Result<ReaderDocument, PdfBackendError> read_pdf_document(std::string_view bytes) {
  return read_pdf_document(bytes, ReaderPageSink{});
}

}  // namespace quarvel::pdf
