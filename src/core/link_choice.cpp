// The choice of the one advertised manifest link across header values.

#include "link.hpp"

namespace provlink {

bool ManifestChoice::read_value(std::string_view value, bool (*reader)(std::string_view, LinkSink)) {
  const bool read = reader(value, [this](const ManifestLink& link) {
    if (!chosen_) {
      chosen_ = link;
      source_ = values_read_;
      return true;
    }
    ambiguous_ = link != *chosen_;
    return !ambiguous_;
  });
  ++values_read_;
  return read;
}

std::optional<Error> ManifestChoice::error() const noexcept {
  if (ambiguous_) return Error::ambiguous();
  if (!chosen_) return Error::not_found();
  return std::nullopt;
}

}  // namespace provlink
