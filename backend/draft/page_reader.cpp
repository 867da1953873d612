// Reading a public specification page as plain text.
#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "draft/draft.hpp"

namespace orvane::draft {

namespace {

const char* const kNotAnAddress = "That does not look like a web address \u2014 it needs to start with https://";
const char* const kLocalAddress =
    "That address is on this machine or your local network, so there is nothing public to read there.";
const char* const kAlmostNoText =
    "There was almost no readable text on that page. If it is a PDF or needs a login, copy the spec text and paste "
    "it in instead.";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The second part of "172.x..." read as a small decimal number, as "+16" or "016" would be.
bool is_private_172_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty() || part.size() > 3) return false;
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 16 && value <= 31;
}

bool ipv4_is_public(const std::array<unsigned char, 4>& a) {
  const bool local = a[0] == 0 ||                            // this network (0.0.0.0 reaches this machine)
                     a[0] == 10 ||                           // private
                     (a[0] == 100 && (a[1] & 0xC0) == 64) || // carrier-grade NAT
                     a[0] == 127 ||                          // loopback
                     (a[0] == 169 && a[1] == 254) ||         // link-local
                     (a[0] == 172 && (a[1] & 0xF0) == 16) || // private
                     (a[0] == 192 && a[1] == 168) ||         // private
                     a[0] >= 224;                            // multicast, reserved and broadcast
  return !local;
}

}  // namespace

std::string host_of(std::string_view url) {
  auto scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  return lowered(rest);
}

bool is_local_host_text(std::string_view host) {
  auto starts = [&](std::string_view prefix) { return host.substr(0, prefix.size()) == prefix; };
  if (host == "localhost" || (host.size() > 10 && host.substr(host.size() - 10) == ".localhost")) return true;
  for (std::string_view prefix : {"127.", "10.", "0.", "192.168.", "169.254."})
    if (starts(prefix)) return true;
  if (starts("172.")) {
    auto second = host.substr(4);
    if (is_private_172_part(second.substr(0, second.find('.')))) return true;
  }
  // A name without a dot (so also any bracketed address) is never public.
  return host.find('.') == std::string_view::npos;
}

bool is_public_address(std::string_view numeric_address) {
  std::string text(numeric_address);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);

  std::array<unsigned char, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return ipv4_is_public(v4);
  std::array<unsigned char, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return false;

  auto all_zero = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (v6[i] != 0) return false;
    return true;
  };
  // IPv4-mapped (::ffff:a.b.c.d): judged by the IPv4 address it reaches.
  if (all_zero(0, 10) && v6[10] == 0xFF && v6[11] == 0xFF) return ipv4_is_public({v6[12], v6[13], v6[14], v6[15]});
  if (all_zero(0, 12)) return false;                   // unspecified, loopback and the old IPv4-compatible form
  if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return false;  // link-local
  if ((v6[0] & 0xFE) == 0xFC) return false;                   // unique-local
  if (v6[0] == 0xFF) return false;                            // multicast
  return true;
}

std::string readable_text(std::string_view html) {
  const std::string low = lowered(html);
  auto skip_element = [&](std::size_t at, std::string_view name) -> std::optional<std::size_t> {
    if (std::string_view(low).substr(at + 1, name.size()) != name) return std::nullopt;
    const std::string close = fmt::format("</{}>", name);
    auto end = low.find(close, at + 1);
    return end == std::string::npos ? html.size() : end + close.size();
  };
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  for (std::size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (in_tag) {
      if (c == '>') {
        out += ' ';
        in_tag = false;
      }
      ++at;
      continue;
    }
    if (c == '<') {
      if (auto next = skip_element(at, "script")) {
        at = *next;
        continue;
      }
      if (auto next = skip_element(at, "style")) {
        at = *next;
        continue;
      }
      in_tag = true;
      ++at;
      continue;
    }
    out += c == '>' ? ' ' : c;
    ++at;
  }
  std::string joined;
  for (auto piece : split_white_space(out)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

Result<std::string> fetch_spec_text(const App& app, std::string_view url) {
  const std::string address(trim(url));
  if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) return fail(kNotAnAddress);
  if (is_local_host_text(host_of(address))) return fail(kLocalAddress);
  if (!app.http) return fail("Could not open that page: no HTTP client is available");

  std::atomic<bool> refused_local{false};
  HttpRequest request;
  request.url = address;
  request.headers = {{"user-agent", kUserAgent}};
  request.connect_timeout = std::chrono::seconds(60);
  request.stall_timeout = std::chrono::seconds(60);
  request.total_timeout = std::chrono::seconds(60);
  request.max_body = kPageBodyLimit;
  request.follow_redirects = true;
  request.max_redirects = 5;
  // Specification pages are public and some are still served over plain http.
  request.allow_plain_http = true;
  // A proxy would connect on our behalf, out of reach of the address check.
  request.use_proxy = false;
  request.allow_address = [&refused_local](std::string_view numeric) {
    if (is_public_address(numeric)) return true;
    refused_local = true;
    return false;
  };

  auto response = app.http->send(request);
  if (!response) {
    // Refused by where it would connect: the same answer as a local address by its text.
    if (refused_local) return fail(kLocalAddress);
    const auto& error = response.error();
    const bool began = error.kind == HttpFailure::broken || error.kind == HttpFailure::timed_out ||
                       error.kind == HttpFailure::too_large;
    return fail(fmt::format("{} that page: {}", began ? "Could not read" : "Could not open", error.message));
  }
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("That page returned {}. If it needs a login, paste the text instead.", response->status));

  const std::string text = readable_text(utf8_lossy(response->body));
  if (code_point_count(text) < kFewestPageChars) return fail(kAlmostNoText);
  return std::string(cut_code_points(text, kSpecLimit));
}

}  // namespace orvane::draft
