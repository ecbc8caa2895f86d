// The choice of the one advertised manifest link across header values.

#include "link.hpp"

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

void ManifestChoice::read_other_shapes(std::string_view value, std::size_t first) {
  provlink::read_other_shapes(value, first, [this](const ManifestLink& link) { return take(link); });
  ++values_read_;
}

}  // namespace provlink
