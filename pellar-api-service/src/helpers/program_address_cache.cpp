/*
 * Builds the string keys under which derived program addresses are cached: kind, a separator,
 * chain id and seed bytes.
 */
#include "helpers/program_address_cache.hpp"

namespace helpers::program_address_cache {

std::string key_of(std::string_view kind, std::uint32_t chain_id, std::span<const std::uint8_t> bytes) {
  std::string key;
  key.reserve(kind.size() + 5 + bytes.size());
  key.append(kind);
  key.push_back('\0');  // no kind is a prefix of another's key
  // The chain id is written as four little-endian bytes of fixed width, so the seed bytes always
  // start at a known offset; chain 1 gives 01 00 00 00.
  for (int i = 0; i < 4; ++i) key.push_back(static_cast<char>(chain_id >> (8 * i)));
  key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return key;
}

std::string key_of(std::string_view kind, std::uint32_t chain_id, std::string_view text) {
  return key_of(kind, chain_id, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace helpers::program_address_cache
