/*
 * Turns parts of a request into parsed values or ready-made 400, 413 or 415 replies. Query strings
 * are split on & and = and form-decoded, and JSON text is parsed with a depth limit.
 * json_body_text checks the Content-Type, then the transport's too-large flag, then the
 * Content-Encoding before returning the decoded text. The error helpers put a fixed prefix before
 * the reason, so callers report parse failures in one form.
 */
#include "http/extract.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "http/content_encoding.hpp"

namespace http_server {

namespace {

// -1 marks a non-hex character; callers test for a negative result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

boost::system::result<std::string, std::string> form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // A "%" needs two characters after it: in "a%4" the % is at index 1, and 1+2 = 3 is not
      // below the size of 3, so it fails.
      if (i + 2 >= text.size()) return {boost::system::in_place_error, "invalid percent-encoding in query string"};
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return {boost::system::in_place_error, "invalid percent-encoding in query string"};
      // Two hex digits form one byte, so "%41" gives 0x41; the resulting bytes are not checked as
      // UTF-8.
      out.push_back(static_cast<char>((hi << 4) | lo));
      // Skips the two hex digits; the loop's ++i then moves past the last one.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return {boost::system::in_place_value, std::move(out)};
}

// The media type of a Content-Type value is JSON when its subtype is "json" or carries the
// "+json" suffix ("application/json; charset=utf-8", "application/problem+json").
bool is_json_content_type(std::string_view value) {
  auto semicolon = value.find(';');
  std::string_view media = value.substr(0, semicolon);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  auto slash = media.find('/');
  // Text with no type before the slash, as in "/json", is not a media type.
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view subtype = media.substr(slash + 1);
  if (iequals(subtype, "json")) return true;
  // The suffix needs at least one character before it, so a bare "+json" subtype does not match.
  return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

std::string too_large_text(std::size_t limit) {
  return "JSON payload is larger than allowed (limit: " + std::to_string(limit) + " bytes).";
}

}  // namespace

boost::system::result<QueryPairs, std::string> parse_query_pairs(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing "&" are skipped.
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = form_decode(piece.substr(0, eq));
    if (!name) return name.error();
    // A name without "=" gets an empty value, so "flag" and "flag=" both give ("flag", "").
    auto value = form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!value) return value.error();
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

boost::system::result<boost::json::value, std::string> parse_json_text(std::string_view text) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  // Nesting deeper than 64 arrays or objects fails the parse instead of going deeper.
  options.max_depth = 64;
  boost::json::value value = boost::json::parse(text, ec, {}, options);
  if (ec) return {boost::system::in_place_error, ec.message()};
  return {boost::system::in_place_value, std::move(value)};
}

Response json_deserialize_error(std::string_view reason) {
  return Response::text(400, "Json deserialize error: " + std::string(reason));
}

Response query_deserialize_error(std::string_view reason) {
  return Response::text(400, "Query deserialize error: " + std::string(reason));
}

boost::system::result<std::string, Response> json_body_text(const Request& request, std::size_t limit) {
  auto content_type = request.headers.find("Content-Type");
  // The content type is checked first, so a missing or wrong type is reported even for an
  // oversized body.
  if (!content_type || !is_json_content_type(*content_type)) return Response::text(400, "Content type error");

  // This is settled before any decoding, so a body the transport already flagged as too big is
  // never decompressed; the reply names the declared length when one was sent.
  if (request.body_too_large) {
    if (request.content_length) {
      return Response::text(413, "JSON payload (" + std::to_string(*request.content_length) +
                                     " bytes) is larger than allowed (limit: " + std::to_string(limit) + " bytes).");
    }
    return Response::text(413, too_large_text(limit));
  }

  auto encoding = request.headers.find("Content-Encoding");
  // A missing header counts as an empty encoding, which returns the body unchanged, subject only
  // to the limit check.
  auto decoded = decode_content(encoding.value_or(std::string_view()), request.body, limit);
  if (!decoded) {
    switch (decoded.error().kind) {
      case DecodeFailure::Kind::too_large:
        return Response::text(413, too_large_text(limit));
      case DecodeFailure::Kind::unsupported_encoding:
        return Response::text(415, "Payload error: " + decoded.error().message);
      case DecodeFailure::Kind::corrupt:
        return Response::text(400, "Payload error: " + decoded.error().message);
    }
  }
  return std::move(*decoded);
}

}  // namespace http_server
