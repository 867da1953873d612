#include "net/curl_http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

namespace orvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// An error page read in place of a download is kept only this far.
constexpr std::size_t kMaxErrorBody = 1u << 20;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct Address {
  std::string scheme;
  std::string host;
  std::string port;
  std::string origin() const { return scheme + "://" + host + ":" + port; }
};

std::optional<Address> parse_address(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<Address> out;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = Address{lower(scheme), lower(host), port};
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return out;
}

HttpError refused(std::string message) { return HttpError{HttpFailure::refused, std::move(message)}; }

// Checks an address against the scheme rule; `from` is the address being redirected from, if any.
std::optional<HttpError> check_address(const std::optional<Address>& address, const HttpRequest& request,
                                       const Address* from) {
  if (!address || address->host.empty()) return refused("The address is not valid.");
  if (address->scheme == "https") return std::nullopt;
  if (address->scheme != "http") return refused("Only https addresses are allowed.");
  if (!request.allow_plain_http)
    return refused(from != nullptr ? "A redirect to a plain http address was refused." : "Only https addresses are allowed.");
  return std::nullopt;
}

bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos))
      return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Caller headers that may follow a redirect to another origin; the rest (keys, tokens) stay behind.
bool travels_across_origins(const std::string& name) {
  auto key = lower(name);
  return key == "accept" || key == "user-agent" || key == "content-type";
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int add_extra_roots(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  ERR_clear_error();
  BIO_free(bio);
  return CURLE_OK;
}

// The state of one request, across its redirects.
struct Transfer {
  const HttpRequest& request;
  const CancelFlag* cancel;
  const std::function<bool(std::string_view)>* sink;
  const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>* progress;
  CURL* curl = nullptr;
  bool following = false;  // redirects are being followed, so a 3xx body is dropped

  // Per hop.
  bool headers_began = false;
  long status = 0;
  HttpHeaders headers;
  std::string body;
  std::uint64_t received = 0;
  curl_off_t last_count = -1;
  SteadyClock::time_point last_activity;
  bool too_large = false;
  bool cancelled = false;
  bool stalled = false;
  bool head_reported = false;
  std::optional<std::string> refused_address;

  void reset_hop() {
    headers_began = false;
    status = 0;
    headers.clear();
    body.clear();
    received = 0;
    last_count = -1;
    head_reported = false;
    last_activity = SteadyClock::now();
  }
  bool cancel_requested() const { return cancel != nullptr && cancel->load(); }
  // Called as bytes arrive: notes the activity and whether to stop.
  bool stop_for_cancel() {
    last_activity = SteadyClock::now();
    cancelled = cancelled || cancel_requested();
    return cancelled;
  }
  bool streaming() const { return sink != nullptr && status >= 200 && status <= 299; }
  // This answer is a redirect that will be followed, so its body is dropped.
  bool redirect_to_follow() const {
    return following && is_redirect(status) &&
           std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "location"; });
  }
};

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr, text, sizeof text);
  else if (address->family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr, text, sizeof text);
  if (text[0] == '\0' || !t.request.allow_address(text)) {
    t.refused_address = text;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.stop_for_cancel()) return 0;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim (1xx) answer's headers are forgotten.
    t.headers_began = true;
    t.headers.clear();
    auto space = line.find(' ');
    t.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return n;
  }
  if (trim_space(line).empty()) {
    // The end of a head: the final answer's goes to the caller before any of its body.
    bool interim = t.status >= 100 && t.status < 200;
    if (!interim && !t.head_reported && !t.redirect_to_follow() && t.request.on_head) {
      t.head_reported = true;
      if (!t.request.on_head(t.status, t.headers)) {
        t.cancelled = true;
        return 0;
      }
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t.headers.emplace_back(lower(trim_space(line.substr(0, colon))), std::string(trim_space(line.substr(colon + 1))));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.stop_for_cancel()) return 0;
  t.received += n;
  if (t.request.max_body != 0 && t.received > t.request.max_body) {
    t.too_large = true;
    return 0;
  }
  std::string_view chunk(data, n);
  if (t.redirect_to_follow()) return n;
  if (t.streaming()) {
    if (!(*t.sink)(chunk)) {
      t.cancelled = true;
      return 0;
    }
    if (t.progress != nullptr && *t.progress) {
      curl_off_t length = -1;
      curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      (*t.progress)(t.received, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    return n;
  }
  std::size_t keep = t.sink != nullptr ? kMaxErrorBody : t.request.max_body;
  if (keep == 0 || t.body.size() < keep) t.body.append(chunk.substr(0, keep == 0 ? n : std::min(n, keep - t.body.size())));
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel_requested()) {
    t.cancelled = true;
    return 1;
  }
  auto now = SteadyClock::now();
  if (down + up != t.last_count) {
    t.last_count = down + up;
    t.last_activity = std::max(t.last_activity, now);
  } else if (t.request.stall_timeout.count() > 0 && now - t.last_activity > t.request.stall_timeout) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

HttpError classify(const Transfer& t, CURLcode code, const char* error_buffer) {
  std::string transport = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  if (t.cancelled) return {HttpFailure::cancelled, "The request was cancelled."};
  if (t.refused_address) return {HttpFailure::refused, "The address " + *t.refused_address + " is not allowed."};
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return {HttpFailure::too_large, fmt::format("The answer is larger than the {} bytes allowed.", t.request.max_body)};
  if (t.stalled || code == CURLE_OPERATION_TIMEDOUT) {
    if (!t.headers_began)
      return {HttpFailure::unreachable, t.stalled ? "The server did not answer in time." : transport, true};
    return {HttpFailure::timed_out, t.stalled ? "The server stopped sending." : transport, true};
  }
  return {t.headers_began ? HttpFailure::broken : HttpFailure::unreachable, transport};
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

HttpResult<HttpResponse> perform(const CurlHttpOptions& options, const HttpRequest& request, const CancelFlag* cancel,
                                 const std::function<bool(std::string_view)>* sink,
                                 const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>* progress) {
  global_init();
  for (const auto& [name, value] : request.headers)
    if (!valid_header(name, value)) return tl::unexpected(refused("A request header is not valid."));

  std::string url = request.url;
  auto address = parse_address(url);
  if (auto refusal = check_address(address, request, nullptr)) return tl::unexpected(*refusal);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return tl::unexpected(HttpError{HttpFailure::unreachable, "The HTTP client could not start."});
  CURL* curl = handle.get();

  Transfer t{request, cancel, sink, progress};
  t.curl = curl;
  t.following = request.follow_redirects;
  std::string method = request.method;
  std::string body = request.body;
  HttpHeaders headers = request.headers;
  auto started = SteadyClock::now();

  for (int hop = 0;; ++hop) {
    curl_easy_reset(curl);
    t.reset_hop();
    char error_buffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extra_root_pem.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &options.extra_root_pem);
    }
    if (request.use_proxy) {
      // The machine's own loopback servers never go through a proxy.
      curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    } else {
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    if (request.allow_address) {
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    if (request.total_timeout.count() > 0) {
      auto left = request.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    }
    if (request.max_body != 0)
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    HeaderList list;
    for (const auto& [name, value] : headers) list.add(value.empty() ? name + ";" : name + ": " + value);
    list.add("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);

    if (method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) return tl::unexpected(classify(t, code, error_buffer));

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect);
    if (request.follow_redirects && is_redirect(status) && redirect != nullptr) {
      if (hop + 1 > request.max_redirects)
        return tl::unexpected(
            HttpError{HttpFailure::broken, fmt::format("More than {} redirects.", std::max(0, request.max_redirects))});
      std::string next = redirect;
      auto next_address = parse_address(next);
      if (auto refusal = check_address(next_address, request, &*address)) return tl::unexpected(*refusal);
      if (next_address->origin() != address->origin())
        std::erase_if(headers, [](const auto& header) { return !travels_across_origins(header.first); });
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        if (method != "HEAD") method = "GET";
        body.clear();
      }
      url = std::move(next);
      address = std::move(next_address);
      continue;
    }

    HttpResponse response;
    response.status = status;
    response.headers = std::move(t.headers);
    response.body = std::move(t.body);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.final_url = effective != nullptr ? effective : url;
    return response;
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient(CurlHttpOptions options) : options_(std::move(options)) { global_init(); }

HttpResult<HttpResponse> CurlHttpClient::send(const HttpRequest& request, const CancelFlag* cancel) {
  return perform(options_, request, cancel, nullptr, nullptr);
}

HttpResult<HttpResponse> CurlHttpClient::download(
    const HttpRequest& request, const std::function<bool(std::string_view)>& sink,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress, const CancelFlag* cancel) {
  return perform(options_, request, cancel, &sink, &progress);
}

std::shared_ptr<HttpClient> make_http_client() { return std::make_shared<CurlHttpClient>(); }

}  // namespace orvane
