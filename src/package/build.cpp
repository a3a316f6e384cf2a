// build_package: the fixed road from request to verified package on disk, with the progress
// events between its stages.
#include "package/build.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "factsheet/gate.h"
#include "md/markdown.h"
#include "model/ids.h"
#include "model/unicode.h"
#include "package/cache.h"
#include "package/config.h"
#include "package/dense_plan.h"
#include "package/output_sink.h"
#include "package/outputs.h"
#include "package/package_write.h"
#include "package/pdf_convert.h"
#include "package/platform.h"
#include "package/utf8_check.h"

namespace quarvel::package {
namespace {

constexpr std::string_view kMarkdownName = "input.md";
constexpr std::string_view kMarkdownMime = "text/markdown";
constexpr std::string_view kPdfName = "input.pdf";
constexpr std::string_view kPdfMime = "application/pdf";

bool starts_with_pdf_magic(std::string_view bytes) {
  return bytes.starts_with("%PDF-");
}

void emit(const ProgressSink& sink, ProgressEvent event) {
  if (sink) sink(std::move(event));
}

}  // namespace

bool has_pdf_extension(std::string_view extension) {
  if (extension.size() != 3) return false;
  constexpr std::string_view kPdf = "pdf";
  for (std::size_t i = 0; i < 3; ++i) {
    auto c = static_cast<unsigned char>(extension[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(kPdf[i])) return false;
  }
  return true;
}

bool is_pdf_input(const InputFile& input) {
  return input.mime_type == kPdfMime || starts_with_pdf_magic(input.bytes);
}

Result<InputFile, PackageError> read_input_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular_file(path, kMaxInputBytes);
  if (!bytes.ok()) {
    std::string message = bytes.error().message;
    if (bytes.error().kind == platform::ErrorKind::TooLarge) {
      // The Markdown parser cannot take more than 1 GiB; such a file is never read whole.
      message = "input is larger than 1 GiB";
    } else if (bytes.error().kind == platform::ErrorKind::NotRegular) {
      message = "input is not a regular file";
    }
    return make_err(package_error::Io{"read input", path.string(), std::move(message)});
  }
  InputFile file;
  file.bytes = std::move(bytes).value();
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);  // the leading dot
  const bool pdf = starts_with_pdf_magic(file.bytes) ||
                   (model::is_valid_utf8(extension) && has_pdf_extension(extension));
  file.filename = pdf ? kPdfName : kMarkdownName;
  file.mime_type = pdf ? kPdfMime : kMarkdownMime;
  return file;
}

Result<InputFile, PackageError> read_input(PackageInput input) {
  if (auto* path = std::get_if<InputPath>(&input)) return read_input_file(path->path);
  if (auto* read = std::get_if<InputFile>(&input)) {
    if (read->bytes.size() > kMaxInputBytes) {
      return make_err(
          package_error::Io{"read input", read->filename, "input is larger than 1 GiB"});
    }
    return std::move(*read);
  }
  InputBytes& supplied = std::get<InputBytes>(input);
  if (supplied.bytes.size() > kMaxInputBytes) {
    return make_err(
        package_error::Io{"read input", std::string(kMarkdownName), "input is larger than 1 GiB"});
  }
  return InputFile{std::move(supplied.bytes), std::string(kMarkdownName),
                   std::string(kMarkdownMime)};
}

Result<Unit, PackageError> check_profile_gate(const PackageRequest& request,
                                              const std::optional<factsheet::ModelProfile>& entry) {
  switch (request.profile) {
    case model::Profile::MarkdownCanonical:
    case model::Profile::PromptSharp:
    case model::Profile::RagPackage:
    case model::Profile::AuditPackage:
      return Unit{};
    case model::Profile::VisionIngest:
      return make_err(package_error::ProfileNotImplemented{model::Profile::VisionIngest});
    case model::Profile::PromptLight:
      break;
  }
  const std::optional<std::string>& requested = request.options.model_profile_id;
  if (!requested || !entry) {
    return make_err(package_error::ModelProfileRequired{model::Profile::PromptLight});
  }
  if (entry->id != *requested) {
    return make_err(package_error::ModelProfileMismatch{*requested, entry->id});
  }
  const factsheet::GateResult verdict = factsheet::dense_visual_gate(*entry);
  if (!verdict.ok) return make_err(package_error::ModelNotVerified{entry->id, verdict.message});
  return Unit{};
}

factsheet::ModelProfile text_first_model_profile() {
  factsheet::ModelProfile p;
  p.id = "wave2-text-first";
  p.display_name = "wave2-text-first";
  p.supports_vision = false;
  p.verified_dense_text = false;
  p.default_dense_visual_enabled = false;
  p.max_images_per_request = 0;
  p.image_token_model = factsheet::ImageTokenModel::OpenAiTile;
  p.cost =
      factsheet::VisionCostConfig{factsheet::ImageTokenModel::OpenAiTile, 85, 170, 512, 750, 0};
  p.dense_verification = std::nullopt;
  return p;
}

factsheet::RoutingOptions text_profile_routing_options() {
  return factsheet::RoutingOptions{0, 4, 1024, 1024, true, true, true};
}

factsheet::RoutingOptions default_dense_config() {
  // The size of the default dense page geometry ("anthropic_1568x728_v1").
  return factsheet::RoutingOptions{0, 4, 1568, 728, true, true, true};
}

void route_blocks(model::Document& document, const factsheet::ModelProfile& profile,
                  const factsheet::RoutingOptions& options) {
  std::vector<model::FactsheetItem> facts;
  for (model::Block& block : document.blocks) {
    const bool keep_sharp = block.routing.keep_sharp;
    factsheet::RouteDecision decision = factsheet::route_block(block, profile, options);
    block.routing = factsheet::routing_meta_from_decision(decision, keep_sharp);
    if (facts.empty()) {
      facts = std::move(decision.facts);
    } else {
      facts.insert(facts.end(), std::make_move_iterator(decision.facts.begin()),
                   std::make_move_iterator(decision.facts.end()));
    }
  }
  document.factsheet = finish_fact_sheet(std::move(facts));
}

std::vector<model::FactsheetItem> finish_fact_sheet(std::vector<model::FactsheetItem> facts) {
  model::sort_factsheet_items(facts);
  const auto last = std::unique(
      facts.begin(), facts.end(),
      // Fact ids are 32 bits of a digest, so two different facts of one block can share an id:
      // only an item that repeats both the id and the value of its neighbour is a duplicate.
      [](const model::FactsheetItem& a, const model::FactsheetItem& b) {
        return a.id == b.id && a.value == b.value;
      });
  facts.erase(last, facts.end());
  return facts;
}

BuildSettings default_build_settings() {
  return BuildSettings{default_dependency_lock_path()};
}

Result<PackageReport, PackageError> build_package_with_settings(PackageRequest request,
                                                                const ProgressSink& sink,
                                                                const BuildSettings& settings) {
  // 1-2: model resolution and the profile gate, before anything is read.
  std::optional<factsheet::ModelProfile> entry;
  if (request.options.model_profile_id) {
    auto resolved = resolve_model_profile(*request.options.model_profile_id);
    if (!resolved.ok()) return make_err(std::move(resolved).error());
    entry = std::move(resolved).value();
  }
  if (auto gate = check_profile_gate(request, entry); !gate.ok()) {
    return make_err(std::move(gate).error());
  }

  // 3-5: the input and its digest.
  emit(sink, progress::StageStarted{PipelineStage::ReadInput});
  auto read = read_input(std::move(request.input));
  if (!read.ok()) return make_err(std::move(read).error());
  InputFile input = std::move(read).value();
  const std::string input_sha256 = model::sha256_hex_string(input.bytes);
  emit(sink, progress::StageDone{PipelineStage::ReadInput});

  // 6-8: the address of the package.
  const std::string created_at = resolve_created_at();
  const std::string config_sha256 =
      compute_config_digest(input_sha256, request.profile, request.options, created_at);
  const bool pdf = is_pdf_input(input);
  const std::string document_id = make_document_id(pdf, input_sha256);
  const std::filesystem::path root = request.out_dir / ".quarvel";
  const std::filesystem::path package_dir =
      root / document_id / format_package_dir_name(config_sha256);
  const model::ManifestInput manifest_input{input.filename, input.mime_type, input_sha256};

  // 9: the cache test.
  const CacheQuery query{package_dir,   document_id,    request.profile,
                         config_sha256, manifest_input, input.bytes.size()};
  {
    auto cached = lookup_cached_package(query);
    if (!cached.ok()) return make_err(std::move(cached).error());
    if (cached->has_value()) return std::move(**cached);
  }

  // 10-12: the document. Only the input's length is needed after it.
  emit(sink, progress::StageStarted{PipelineStage::ParseMarkdown});
  const std::uint64_t input_length = input.bytes.size();
  model::Document document;
  if (pdf) {
    if (request.profile != model::Profile::MarkdownCanonical &&
        request.profile != model::Profile::PromptLight) {
      return make_err(package_error::ProfileNotImplemented{request.profile});
    }
    auto converted = convert_pdf(std::move(input), input_sha256, request.profile, created_at);
    if (!converted.ok()) return make_err(std::move(converted).error());
    document = std::move(converted).value();
    // The PDF worker has ended; the memory its analysis held would otherwise stay with its
    // thread's heap, which nothing uses again.
    platform::release_free_memory();
  } else {
    if (auto bad = utf8_error_message(input.bytes)) {
      return make_err(
          package_error::Io{"decode utf-8 markdown input", std::string(kMarkdownName), *bad});
    }
    document =
        md::parse_markdown(input.bytes, md::MarkdownParseOptions{input.filename, request.profile});
  }
  document.document_id = document_id;
  document.conversion.created_at = created_at;
  std::string().swap(input.bytes);

  // 13-16: compact rewrite, routing and facts, dense planning, diagnostics.
  for (model::Diagnostic& d : md::compact_markdown(document, request.profile)) {
    document.diagnostics.push_back(std::move(d));
  }
  if (request.profile == model::Profile::PromptLight) {
    route_blocks(document, *entry, default_dense_config());
  } else {
    route_blocks(document, text_first_model_profile(), text_profile_routing_options());
  }
  // document.md depends only on the blocks' kinds and Markdown, which planning leaves as they
  // are; the planner weighs the pages against it.
  std::string canonical = md::render_canonical_markdown(document);
  auto planned = decide_dense_pages(request.profile, document, canonical);
  if (!planned.ok()) return make_err(std::move(planned).error());
  DensePlan plan = std::move(planned).value();
  for (const model::Diagnostic& d : document.diagnostics) emit(sink, progress::Diagnostic{d});

  // 17: canonical Markdown.
  emit(sink, progress::StageDone{PipelineStage::ParseMarkdown});
  emit(sink, progress::StageStarted{PipelineStage::RenderMarkdown});
  emit(sink, progress::StageDone{PipelineStage::RenderMarkdown});
  emit(sink, progress::StageStarted{PipelineStage::Package});

  // 18: figures, and every file written as it is made. The package goes into a temporary folder
  // that becomes the package only after the budget check; when it will not be written at all
  // (the lock file cannot be read, something already stands at the package directory, or the
  // folder cannot be made) it is only measured, for the budget check that is answered first.
  PackageStats stats;
  stats.pages = document.source.page_count.value_or(1);
  stats.blocks = document.blocks.size();
  stats.facts = document.factsheet.size();
  stats.dense_pages =
      static_cast<std::uint32_t>(std::min<std::size_t>(plan.pages.size(), UINT32_MAX));
  auto lock = read_dependency_lock_digest(settings.dependency_lock);
  std::unique_ptr<StagedPackage> staged;
  MeasuredOutputs measured;
  OutputSink* files = &measured;
  std::optional<PackageError> not_staged;
  if (lock.ok() && !platform::exists_no_follow(package_dir)) {
    auto created = StagedPackage::create(root, package_dir, document_id);
    if (created.ok()) {
      staged = std::move(created).value();
      files = staged.get();
    } else {
      not_staged = std::move(created).error();
    }
  }
  OutputRecords records;
  records.profile = request.profile;
  records.canonical_markdown = std::move(canonical);
  records.recoverables = collect_recoverables(document, plan);
  records.texts = std::move(plan.texts);
  // The fact list can be as large as the package itself: it moves into the records, from which
  // both files that hold it are written, rather than being copied.
  records.facts = std::move(document.factsheet);
  document.factsheet.clear();
  // The dense pages are made once every other record but the document has been written and
  // released; the document then records their digests.
  auto written = write_outputs(*files, document, std::move(records), [&] {
    return write_dense_pages(plan, document, *files, settings.dense_threads);
  });
  if (!written.ok()) return make_err(std::move(written).error());

  // 19: accounting and budget.
  TokenAccounting accounting = token_accounting_from_lengths(input_length, files->lengths());
  if (request.options.budget && accounting.total_artifact_tokens > *request.options.budget) {
    if (staged) staged->discard();
    return make_err(
        package_error::BudgetTooSmall{*request.options.budget, accounting.total_artifact_tokens});
  }

  // 20: manifest and the atomic write.
  if (!lock.ok()) return make_err(std::move(lock).error());
  if (not_staged) return make_err(std::move(*not_staged));
  model::Manifest manifest;
  WriteOutcome outcome = WriteOutcome::AlreadyExists;
  if (staged) {
    std::map<std::string, std::string> digests;
    for (const auto& [key, info] : staged->files()) {
      digests.emplace_hint(digests.end(), key, info.sha256);
    }
    manifest =
        make_manifest(document_id, request.profile, manifest_input, digests, config_sha256, *lock);
    auto published = staged->publish(manifest);
    if (!published.ok()) return make_err(std::move(published).error());
    outcome = *published;
    staged.reset();  // an unpublished package is removed
  }
  if (outcome == WriteOutcome::AlreadyExists) {
    // Another build finished first (or a leftover sits there): reuse it only if it verifies.
    auto cached = lookup_cached_package(query);
    if (!cached.ok()) return make_err(std::move(cached).error());
    if (cached->has_value()) return std::move(**cached);
    return make_err(package_error::ConfigMismatch{
        package_dir.string(), "existing package without matching cache hit", config_sha256});
  }

  // 21: done.
  emit(sink, progress::StageDone{PipelineStage::Package});
  PackageReport report;
  report.manifest = std::move(manifest);
  report.diagnostics = document.diagnostics;
  report.stats = stats;
  report.package_dir = package_dir;
  report.cached = false;
  report.document_id = document_id;
  report.profile = request.profile;
  report.config_sha256 = config_sha256;
  report.token_accounting = std::move(accounting);
  return report;
}

Result<PackageReport, PackageError> build_package(PackageRequest request,
                                                  const ProgressSink& sink) {
  return build_package_with_settings(std::move(request), sink, default_build_settings());
}

Result<PackageReport, PackageError> build_package_with_progress(PackageRequest request) {
  return build_package(std::move(request),
                       [](ProgressEvent event) { print_progress_event(stderr, event); });
}

}  // namespace quarvel::package
