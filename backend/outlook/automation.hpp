// The one way to classic Outlook: attach to the running Outlook (never start
// it), call its object model by member name with ids remembered for one run,
// wait out a busy Outlook, read the variant results as text, integers,
// booleans and dates, and turn failures into readable text. Every call is made
// on a thread its caller created and initialised; objects never leave it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "platform/automation.hpp"

namespace orvane {

namespace com = platform::com;

enum class ObjectKind { Application, Namespace, Folder, Items, Appointment, Mail, Task, Inspector };

// Member ids by (kind, name) for one run; never shared between runs or threads.
class DispatchCache {
 public:
  std::optional<com::DISPID> find(ObjectKind kind, const std::string& name) const;
  void store(ObjectKind kind, const std::string& name, com::DISPID id);
  void remove(ObjectKind kind, const std::string& name);

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<ObjectKind, std::string>& key) const {
      return std::hash<std::string>{}(key.second) * 31 + static_cast<std::size_t>(key.first);
    }
  };
  std::unordered_map<std::pair<ObjectKind, std::string>, com::DISPID, KeyHash> ids_;
};

// Holds one reference and releases it when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* held) : held_(held) {}
  ComRef(ComRef&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }
  void reset() {
    if (held_) std::exchange(held_, nullptr)->Release();
  }
  T* get() const { return held_; }
  explicit operator bool() const { return held_ != nullptr; }

 private:
  T* held_ = nullptr;
};

// A call that failed: its HRESULT and the error object it left (may be absent).
struct CallFailure {
  com::HRESULT hr = com::E_FAIL;
  std::shared_ptr<com::IErrorInfo> info;
};

// Takes the thread's error object into a failure.
CallFailure call_failure(com::HRESULT hr);
CallFailure call_failure(com::HRESULT hr, const std::u16string& message);

// A VARIANT that clears itself.
class OwnedVariant {
 public:
  OwnedVariant() = default;
  explicit OwnedVariant(com::VARIANT value) : value_(std::move(value)) {}
  OwnedVariant(OwnedVariant&& other) noexcept : value_(std::exchange(other.value_, com::VARIANT{})) {}
  OwnedVariant& operator=(OwnedVariant&& other) noexcept;
  ~OwnedVariant();
  const com::VARIANT& get() const { return value_; }
  com::VARIANT& get() { return value_; }

 private:
  com::VARIANT value_;
};

template <class T>
using CallResult = tl::expected<T, CallFailure>;

struct OutlookFailure {
  enum Kind { NotRunning, Failed } kind = Failed;
  std::string text;
};

inline constexpr std::uint16_t kCallFlags = com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET;
inline constexpr std::uint16_t kPutFlags = com::DISPATCH_PROPERTYPUT;

// The running Outlook.Application, or NotRunning, or Failed with a text.
tl::expected<ComRef<com::IDispatch>, OutlookFailure> attach_outlook();

// Calls a member by name (arguments in source order; all are cleared when the call ends).
CallResult<OwnedVariant> dispatch_invoke(DispatchCache& cache, com::IDispatch* object, ObjectKind kind,
                                         const std::string& name, std::uint16_t flags, std::vector<com::VARIANT> args);

// A call whose result must be an object.
CallResult<ComRef<com::IDispatch>> call_object(DispatchCache& cache, com::IDispatch* object, ObjectKind kind,
                                               const std::string& name, std::vector<com::VARIANT> args);

// The failure's readable text: the error object's description, else the system's message, else "0x%08x".
std::string com_error_text(const CallFailure& failure);

void clear_variant(com::VARIANT& value);
std::u16string variant_utf16(const com::VARIANT& value);
std::string variant_text(const com::VARIANT& value);
std::optional<std::int32_t> variant_i32(const com::VARIANT& value);
bool variant_bool(const com::VARIANT& value);
// At most `limit` units, one fewer rather than split a surrogate pair, decoded as variant_text does.
std::string truncate_utf16(const std::u16string& units, std::size_t limit);

// A local wall-clock time to the millisecond, no zone.
using LocalTime = std::chrono::sys_time<std::chrono::milliseconds>;
std::optional<LocalTime> ole_date_to_local(double days);
std::optional<std::string> ole_date_text(bool is_date, double days);
std::optional<std::string> variant_due_date(const CallResult<OwnedVariant>& read);
// "%Y-%m-%dT%H:%M:%S".
std::string local_time_text(LocalTime time);

// Variant builders for arguments.
com::VARIANT text_variant(const std::string& text);
com::VARIANT i32_variant(std::int32_t value);
com::VARIANT bool_variant(bool value);

bool outlook_token_elevated();
// The administrator text when elevated, else the caller's default.
std::string outlook_unreachable_message(const std::string& default_text);

inline constexpr const char* kAdministratorText =
    "The app is running as administrator, which hides Outlook from it. Use Restart normally on the Today page, then "
    "try again.";

// "0x" and eight lower-case hexadecimal digits.
std::string hresult_hex(com::HRESULT hr);

}  // namespace orvane
