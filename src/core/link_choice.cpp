// The choice of the one advertised manifest link across header values.

#include "link.hpp"
#include "link_read.hpp"

namespace provlink {

bool ManifestChoice::take(const ManifestLink& link) {
  if (!chosen_) {
    chosen_ = link;
    source_ = values_read_;
    return true;
  }
  ambiguous_ = link != *chosen_;
  return !ambiguous_;
}

bool ManifestChoice::read_value(std::string_view value) {
  const bool read = read_manifest_links(value, [this](const ManifestLink& link) { return take(link); });
  ++values_read_;
  return read;
}

Result<ChosenLink, Error> extract_one(std::string_view value) {
  // A value of the shape format writes holds that one link, so it is the
  // choice, with nothing to compare it with.
  if (auto link = read_written_shape(value)) return ChosenLink{std::move(*link), 0};
  const std::size_t first = first_manifest_mark(value);
  if (first == std::string_view::npos) return Error::not_found();
  ManifestChoice choice;
  read_other_shapes(value, first, [&choice](const ManifestLink& link) { return choice.take(link); });
  return choice.answer();
}

}  // namespace provlink
