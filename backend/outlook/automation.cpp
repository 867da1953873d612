#include "outlook/automation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"

namespace orvane {

using namespace platform::com;

namespace {

constexpr int kBusyRetries = 60;
constexpr std::chrono::milliseconds kBusyPause{50};
constexpr double kLowestOleDate = -657435.0;    // the earliest date the format allows
constexpr double kPastLastOleDate = 2958466.0;  // the day after 9999-12-31
constexpr std::int64_t kDayMs = 86'400'000;

std::shared_ptr<IErrorInfo> adopt(IErrorInfo* info) {
  if (!info) return nullptr;
  return std::shared_ptr<IErrorInfo>(info, [](IErrorInfo* held) { held->Release(); });
}

// Fetches and drops whatever the thread's error slot holds.
void discard_error_info() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(&info) == S_OK && info) info->Release();
}

}  // namespace

std::optional<DISPID> DispatchCache::find(ObjectKind kind, const std::string& name) const {
  auto found = ids_.find({kind, name});
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}
void DispatchCache::store(ObjectKind kind, const std::string& name, DISPID id) { ids_[{kind, name}] = id; }
void DispatchCache::remove(ObjectKind kind, const std::string& name) { ids_.erase({kind, name}); }

CallFailure call_failure(HRESULT hr) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(&info) != S_OK) info = nullptr;
  return CallFailure{hr, adopt(info)};
}

CallFailure call_failure(HRESULT hr, const std::u16string& message) {
  return CallFailure{hr, adopt(CreateErrorInfo(message))};
}

OwnedVariant& OwnedVariant::operator=(OwnedVariant&& other) noexcept {
  if (this != &other) {
    clear_variant(value_);
    value_ = std::exchange(other.value_, VARIANT{});
  }
  return *this;
}
OwnedVariant::~OwnedVariant() { clear_variant(value_); }

std::string hresult_hex(HRESULT hr) { return fmt::format("0x{:08x}", static_cast<std::uint32_t>(hr)); }

tl::expected<ComRef<IDispatch>, OutlookFailure> attach_outlook() {
  CLSID clsid;
  if (failed(CLSIDFromProgID(u"Outlook.Application", &clsid))) {
    discard_error_info();
    return tl::unexpected(OutlookFailure{OutlookFailure::NotRunning, ""});
  }
  IUnknown* unknown = nullptr;
  HRESULT got = GetActiveObject(clsid, &unknown);
  if (failed(got) || !unknown) {
    discard_error_info();
    if (unknown) unknown->Release();
    return tl::unexpected(OutlookFailure{OutlookFailure::NotRunning, ""});
  }
  ComRef<IUnknown> instance(unknown);
  void* raw = nullptr;
  HRESULT queried = instance.get()->QueryInterface(IID_IDispatch, &raw);
  if (failed(queried)) return tl::unexpected(OutlookFailure{OutlookFailure::Failed, com_error_text(call_failure(queried))});
  if (!raw) return tl::unexpected(OutlookFailure{OutlookFailure::Failed, com_error_text(CallFailure{E_POINTER, nullptr})});
  return ComRef<IDispatch>(static_cast<IDispatch*>(raw));
}

CallResult<OwnedVariant> dispatch_invoke(DispatchCache& cache, IDispatch* object, ObjectKind kind,
                                         const std::string& name, std::uint16_t flags, std::vector<VARIANT> args) {
  // Every argument is cleared when the call ends, whatever the outcome.
  struct ClearArgs {
    std::vector<VARIANT>& args;
    ~ClearArgs() {
      for (auto& arg : args)
        if (failed(VariantClear(&arg))) discard_error_info();
    }
  } clear_args{args};

  std::reverse(args.begin(), args.end());
  const DISPID put_name = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.cArgs = static_cast<std::uint32_t>(args.size());
  if (flags == kPutFlags) {
    params.rgdispidNamedArgs = &put_name;
    params.cNamedArgs = 1;
  }

  int busy_retries = 0;
  bool looked_up = false;
  for (;;) {
    DISPID id;
    if (auto cached = cache.find(kind, name)) {
      id = *cached;
    } else {
      std::u16string wide = com::to_utf16(name);
      const char16_t* names[] = {wide.c_str()};
      HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
      if (failed(found)) return tl::unexpected(call_failure(found));
      cache.store(kind, name, id);
      looked_up = true;
    }

    VARIANT result;
    EXCEPINFO excep;
    HRESULT invoked = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, nullptr);
    if (!failed(invoked)) return OwnedVariant(std::move(result));
    clear_variant(result);
    CallFailure failure = call_failure(invoked);

    const bool stale = invoked == DISP_E_MEMBERNOTFOUND || invoked == DISP_E_UNKNOWNNAME;
    if (stale && !looked_up) {
      // The id came from the cache and has gone stale: look it up afresh, once.
      cache.remove(kind, name);
      continue;
    }
    if (invoked == DISP_E_MEMBERNOTFOUND) return tl::unexpected(failure);
    if (invoked == RPC_E_CALL_REJECTED || invoked == RPC_E_SERVERCALL_RETRYLATER) {
      if (busy_retries < kBusyRetries) {
        ++busy_retries;
        Sleep(kBusyPause);
        continue;
      }
      return tl::unexpected(failure);
    }
    if (invoked == DISP_E_EXCEPTION) {
      if (!excep.bstrDescription.empty()) return tl::unexpected(call_failure(DISP_E_EXCEPTION, excep.bstrDescription));
      return tl::unexpected(CallFailure{DISP_E_EXCEPTION, nullptr});
    }
    return tl::unexpected(failure);
  }
}

CallResult<ComRef<IDispatch>> call_object(DispatchCache& cache, IDispatch* object, ObjectKind kind,
                                          const std::string& name, std::vector<VARIANT> args) {
  auto result = dispatch_invoke(cache, object, kind, name, kCallFlags, std::move(args));
  if (!result) return tl::unexpected(result.error());
  VARIANT& value = result->get();
  if (value.vt != VT_DISPATCH || !value.pdispVal)
    return tl::unexpected(call_failure(E_FAIL, com::to_utf16(name + " returned nothing")));
  value.pdispVal->AddRef();
  return ComRef<IDispatch>(value.pdispVal);
}

std::string com_error_text(const CallFailure& failure) {
  std::string text;
  if (failure.info) text = std::string(trim(com::from_utf16(failure.info->GetDescription())));
  if (text.empty()) text = std::string(trim(com::from_utf16(FormatMessageText(failure.hr))));
  if (text.empty()) text = hresult_hex(failure.hr);
  return text;
}

void clear_variant(VARIANT& value) {
  if (failed(VariantClear(&value))) discard_error_info();
}

std::u16string variant_utf16(const VARIANT& value) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return {};
  if (value.vt == VT_BSTR) return value.bstrVal.value_or(u"");
  VARIANT converted;
  if (failed(VariantChangeType(&converted, &value, 0, VT_BSTR))) return {};
  std::u16string units = converted.bstrVal.value_or(u"");
  clear_variant(converted);
  return units;
}

std::string variant_text(const VARIANT& value) { return com::from_utf16(variant_utf16(value)); }

std::optional<std::int32_t> variant_i32(const VARIANT& value) {
  if (value.vt == VT_I4) return value.lVal;
  VARIANT converted;
  if (failed(VariantChangeType(&converted, &value, 0, VT_I4))) return std::nullopt;
  std::int32_t out = converted.lVal;
  clear_variant(converted);
  return out;
}

bool variant_bool(const VARIANT& value) {
  if (value.vt == VT_BOOL) return value.boolVal != 0;
  auto number = variant_i32(value);
  return number && *number != 0;
}

std::string truncate_utf16(const std::u16string& units, std::size_t limit) {
  if (units.size() <= limit) return com::from_utf16(units);
  std::size_t keep = limit;
  if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  return com::from_utf16(std::u16string_view(units).substr(0, keep));
}

std::optional<LocalTime> ole_date_to_local(double days) {
  if (!std::isfinite(days) || days < kLowestOleDate || days >= kPastLastOleDate) return std::nullopt;
  double scaled = days * static_cast<double>(kDayMs);
  auto ms = static_cast<std::int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
  // A negative date's fraction counts forward from the start of its day.
  if (ms < 0) ms += 2 * ((-ms) % kDayMs);
  using namespace std::chrono;
  const LocalTime epoch = sys_days(year(1899) / December / 30);
  return epoch + milliseconds(ms);
}

std::optional<std::string> ole_date_text(bool is_date, double days) {
  if (!is_date) return std::nullopt;
  auto local = ole_date_to_local(days);
  if (!local) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd(floor<std::chrono::days>(*local));
  if (static_cast<int>(ymd.year()) >= 4000) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::optional<std::string> variant_due_date(const CallResult<OwnedVariant>& read) {
  if (!read) return std::nullopt;
  return ole_date_text(read->get().vt == VT_DATE, read->get().dblVal);
}

std::string local_time_text(LocalTime time) {
  using namespace std::chrono;
  auto day = floor<days>(time);
  year_month_day ymd(day);
  hh_mm_ss clock(floor<seconds>(time - day));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

VARIANT text_variant(const std::string& text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = com::to_utf16(text);
  return v;
}
VARIANT i32_variant(std::int32_t value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT bool_variant(bool value) {
  VARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : 0;
  return v;
}

bool outlook_token_elevated() { return TokenElevation(); }

std::string outlook_unreachable_message(const std::string& default_text) {
  return outlook_token_elevated() ? kAdministratorText : default_text;
}

}  // namespace orvane
