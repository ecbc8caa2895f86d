#pragma once

// The ways of reading a Link header value, for the reader that picks among
// them (link_read.cpp) and for the fuzzer that checks they agree.

#include <cstddef>
#include <optional>
#include <string_view>

#include "link.hpp"

namespace provlink {

// The general reader (link_parse.cpp): every link-value, as the rules state.
bool read_generally(std::string_view value, LinkSink found);

// The manifest link that one trimmed link-value advertises, if any.
std::optional<ManifestLink> read_link_value(std::string_view link_value);

// Whether a "rel" value lists the relation type "c2pa-manifest".
bool has_manifest_rel(std::string_view value);

// The record for a target, with the JUMBF reference taken from a fragment
// that starts "jumbf=". Only the segment up to the next "/" is the reference,
// and the uri keeps just that much of the fragment, its prefix in lower case.
ManifestLink link_from_target(std::string_view target);

// The fast readers (link_fast.cpp). Each gives the general reader's answer.

// The size of the tail that format writes after a target, `>;
// rel="c2pa-manifest"`, or of its twin with the relation unquoted, that
// `value` ends with; 0 when it ends with neither, as nearly every value
// without a manifest link does. Tested inline, so that such a value costs
// no call.
inline std::size_t written_tail_size(std::string_view value) noexcept {
  constexpr std::string_view quoted_tail = ">; rel=\"c2pa-manifest\"";
  constexpr std::string_view bare_tail = ">; rel=c2pa-manifest";
  if (value.ends_with(quoted_tail)) return quoted_tail.size();
  if (value.ends_with(bare_tail)) return bare_tail.size();
  return 0;
}

// The link of a value that ends with a tail of `tail` bytes and is one
// manifest link as format writes it; nothing for a value of another shape.
std::optional<ManifestLink> read_written_link(std::string_view value, std::size_t tail);

// read_written_link for any value.
inline std::optional<ManifestLink> read_written_shape(std::string_view value) {
  const std::size_t tail = written_tail_size(value);
  if (tail == 0) return std::nullopt;
  return read_written_link(value, tail);
}

// The position of the value's first manifest mark, the word "c2pa-manifest"
// (A to Z folded) or a backslash, or npos for a value without one, which
// advertises no manifest (link_read.cpp).
std::size_t first_manifest_mark(std::string_view value);

// read_manifest_links for a value of another shape than the written one,
// whose first manifest mark is at `first`.
bool read_other_shapes(std::string_view value, std::size_t first, LinkSink found);

// Link-values of the common shape, each read in one forward pass; from the
// first link-value of another shape on, the general reader.
bool read_common_shape(std::string_view value, LinkSink found);

// For a value that holds no backslash: only the link-values in which
// "c2pa-manifest" occurs (the first occurrence at `first`), each found by
// walking from an occurrence to the top-level commas around it.
bool read_around_manifest_rel(std::string_view value, std::size_t first, LinkSink found);

}  // namespace provlink
