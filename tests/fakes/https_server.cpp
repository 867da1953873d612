#include "fakes/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace orvane::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

struct TestHttpsServer::Impl {
  Key ca_key{EVP_EC_gen("P-256")};
  Key server_key{EVP_EC_gen("P-256")};
  Cert ca;
  Cert server_cert;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::deque<ScriptedAnswer>> script;
  std::vector<ReceivedRequest> received;

  // Waits `time`, or until the server stops; false when it stopped.
  bool wait_for(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, time, [&] { return stopping; });
  }
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return stopping; });
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex);
      ReceivedRequest seen{request.method, request.path, {}, request.body};
      for (const auto& [name, value] : request.headers) {
        std::string key = name;
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        seen.headers.emplace_back(key, value);
      }
      received.push_back(std::move(seen));
      auto found = script.find(request.path);
      if (found == script.end() || found->second.empty()) {
        answer.status = 404;
        answer.body = "not found";
        answer.content_type = "text/plain";
      } else {
        answer = found->second.front();
        if (found->second.size() > 1) found->second.pop_front();
      }
    }
    if (answer.delay.count() > 0 && !wait_for(answer.delay)) return;
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.stall_after && !answer.cut_after) {
      if (!answer.body.empty() || answer.status != 204) response.set_content(answer.body, answer.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(answer.body);
    std::size_t sent_first = std::min(body->size(), answer.stall_after ? *answer.stall_after : *answer.cut_after);
    bool stall = answer.stall_after.has_value();
    response.set_content_provider(body->size(), answer.content_type,
                                  [this, body, sent_first, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset < sent_first) return sink.write(body->data() + offset, sent_first - offset);
                                    if (stall) wait_for_stop();
                                    return false;  // closes the connection short of the announced length
                                  });
    return;
  }
};

TestHttpsServer::TestHttpsServer() : impl_(std::make_unique<Impl>()) {
  auto& d = *impl_;
  check(d.ca_key && d.server_key, "key");
  d.ca = make_cert(d.ca_key.get(), "Orvane Test Authority", nullptr, d.ca_key.get(), 1);
  d.server_cert = make_cert(d.server_key.get(), "127.0.0.1", d.ca.get(), d.ca_key.get(), 2);
  root_pem_ = to_pem(d.ca.get());
  d.server = std::make_unique<httplib::SSLServer>(d.server_cert.get(), d.server_key.get());
  check(d.server->is_valid(), "server");
  auto handler = [&d](const httplib::Request& request, httplib::Response& response) { d.handle(request, response); };
  d.server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
  d.port = d.server->bind_to_any_port("127.0.0.1");
  check(d.port > 0, "bind");
  d.thread = std::thread([&d] { d.server->listen_after_bind(); });
  // A stop before the accept loop runs would be lost, so wait for it.
  while (!d.server->is_running()) std::this_thread::yield();
}

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void TestHttpsServer::on(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->script[path].push_back(std::move(answer));
}

void TestHttpsServer::on(const std::string& path, int status, std::string body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  on(path, std::move(answer));
}

std::vector<ReceivedRequest> TestHttpsServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::size_t TestHttpsServer::hits(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& request : impl_->received) n += request.path == path ? 1 : 0;
  return n;
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace orvane::testing
