#include "outlook/reader.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/clock.hpp"
#include "platform/os_error.hpp"
#include "today/regex.hpp"

namespace orvane {

using namespace platform::com;
using namespace std::chrono;

namespace {

constexpr int kCalendarFolder = 9;
constexpr int kInboxFolder = 6;
constexpr int kTasksFolder = 13;
constexpr int kMailClass = 43;
constexpr int kFlagMarked = 2;

const Regex& link_pattern() {
  static const Regex pattern("https?://");
  return pattern;
}
const Regex& bulk_mail_pattern() {
  static const Regex pattern("(?i)unsubscribe|manage (your )?preferences|email preferences");
  return pattern;
}

// One read's result, shared by everyone waiting for it.
struct Cell {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<Result<OutlookDay>> result;
};

struct Slot {
  std::mutex mutex;
  std::condition_variable emptied;
  bool occupied = false;
  platform::WaitClock::time_point started;
  std::shared_ptr<Cell> cell;
};

// Never destroyed: a detached worker may still be finishing while the process exits.
Slot& slot() {
  static Slot* the_slot = new Slot;
  return *the_slot;
}

CallResult<OwnedVariant> get(DispatchCache& cache, IDispatch* object, ObjectKind kind, const char* name) {
  return dispatch_invoke(cache, object, kind, name, kCallFlags, {});
}

std::optional<LocalTime> get_date(DispatchCache& cache, IDispatch* item, ObjectKind kind, const char* name) {
  auto read = get(cache, item, kind, name);
  if (!read || read->get().vt != VT_DATE) return std::nullopt;
  return ole_date_to_local(read->get().dblVal);
}

std::optional<std::string> get_text(DispatchCache& cache, IDispatch* item, ObjectKind kind, const char* name) {
  auto read = get(cache, item, kind, name);
  if (!read) return std::nullopt;
  return variant_text(read->get());
}

// Walks a collection with GetFirst / GetNext; `visit` returns false to stop.
template <class Visit>
void walk(DispatchCache& cache, IDispatch* items, Visit visit) {
  auto next = get(cache, items, ObjectKind::Items, "GetFirst");
  while (next && next->get().vt == VT_DISPATCH && next->get().pdispVal) {
    IDispatch* raw = next->get().pdispVal;
    raw->AddRef();
    ComRef<IDispatch> item(raw);
    next = OwnedVariant();
    if (!visit(item.get())) return;
    next = get(cache, items, ObjectKind::Items, "GetNext");
  }
}

std::string unit_failure(const CallFailure& failure) { return com_error_text(failure); }

LocalTime local_now(system_clock::time_point now) {
  std::tm tm = platform::local_tm(now);
  return LocalTime(sys_days(year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday) + hours(tm.tm_hour) +
                   minutes(tm.tm_min) + seconds(tm.tm_sec));
}

std::string filter_at(LocalTime at) {
  auto day = floor<days>(at);
  return filter_time_text(day, static_cast<int>(duration_cast<seconds>(at - day).count()));
}

void outlook_worker(std::shared_ptr<Cell> cell, std::function<system_clock::time_point()> wall_now) {
  pthread_setname_np(pthread_self(), "outlook-com");
  Result<OutlookDay> result = fail("");
  HRESULT started = CoInitializeEx(COINIT_APARTMENTTHREADED);
  if (failed(started)) {
    result = fail(fmt::format("Outlook did not answer: COM would not start ({})", hresult_hex(started)));
  } else {
    auto day = read_outlook_day(wall_now());
    CoUninitialize();
    if (day)
      result = std::move(*day);
    else if (day.error().kind == OutlookFailure::NotRunning)
      result = fail(outlook_unreachable_message(kOutlookClosedText));
    else
      result = fail("Outlook did not answer: " + day.error().text);
  }
  {
    std::lock_guard lock(cell->mutex);
    cell->result = std::move(result);
  }
  cell->filled.notify_all();
  Slot& s = slot();
  {
    std::lock_guard lock(s.mutex);
    s.occupied = false;
    s.cell.reset();
  }
  s.emptied.notify_all();
}

}  // namespace

std::string filter_time_text(sys_days date, int seconds_of_day) {
  year_month_day ymd(date);
  int hour = seconds_of_day / 3600;
  int minute = (seconds_of_day / 60) % 60;
  std::u16string date_part = GetDateFormatShort(
      {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())});
  std::u16string picture = GetShortTimePicture();
  if (picture.size() < 2) picture.clear();  // no picture: the default form without seconds
  std::u16string time_part = GetTimeFormat(hour, minute, picture);
  return from_utf16(date_part) + " " + from_utf16(time_part);
}

CallResult<ComRef<IDispatch>> default_folder_items(DispatchCache& cache, IDispatch* name_space, int folder) {
  auto found = call_object(cache, name_space, ObjectKind::Namespace, "GetDefaultFolder", {i32_variant(folder)});
  if (!found) return tl::unexpected(found.error());
  return call_object(cache, found->get(), ObjectKind::Folder, "Items", {});
}

tl::expected<OutlookDay, OutlookFailure> read_outlook_day(system_clock::time_point wall) {
  const LocalTime now = local_now(wall);
  const sys_days today = floor<days>(now);
  DispatchCache cache;
  auto attached = attach_outlook();
  if (!attached) return tl::unexpected(attached.error());
  auto failure = [](const CallFailure& f) { return tl::unexpected(OutlookFailure{OutlookFailure::Failed, unit_failure(f)}); };

  auto name_space = call_object(cache, attached->get(), ObjectKind::Application, "GetNamespace", {text_variant("MAPI")});
  if (!name_space) return failure(name_space.error());
  OutlookDay day;

  // Calendar: every entry overlapping the seven days from today 00:00, series expanded.
  {
    auto items = default_folder_items(cache, name_space->get(), kCalendarFolder);
    if (!items) return failure(items.error());
    if (auto sorted = dispatch_invoke(cache, items->get(), ObjectKind::Items, "Sort", kCallFlags, {text_variant("[Start]")});
        !sorted)
      return failure(sorted.error());
    if (auto put = dispatch_invoke(cache, items->get(), ObjectKind::Items, "IncludeRecurrences", kPutFlags,
                                   {bool_variant(true)});
        !put)
      return failure(put.error());
    const std::string filter = fmt::format("[Start] < '{}' AND [End] > '{}'", filter_time_text(today + days(7), 0),
                                           filter_time_text(today, 0));
    auto restricted = call_object(cache, items->get(), ObjectKind::Items, "Restrict", {text_variant(filter)});
    if (!restricted) return failure(restricted.error());
    walk(cache, restricted->get(), [&](IDispatch* item) {
      constexpr auto kind = ObjectKind::Appointment;
      auto start = get_date(cache, item, kind, "Start");
      auto end = get_date(cache, item, kind, "End");
      if (!start || !end) return true;
      auto entry = get_text(cache, item, kind, "EntryID");
      auto subject = entry ? get_text(cache, item, kind, "Subject") : std::nullopt;
      auto all_day = subject ? get(cache, item, kind, "AllDayEvent") : tl::unexpected(CallFailure{});
      auto location = all_day ? get_text(cache, item, kind, "Location") : std::nullopt;
      auto body = location ? get(cache, item, kind, "Body") : tl::unexpected(CallFailure{});
      if (!body) return true;
      Event event;
      event.start = local_time_text(*start);
      event.end = local_time_text(*end);
      event.id = *entry + "|" + event.start;
      event.subject = *subject;
      event.allDay = variant_bool(all_day->get());
      event.location = *location;
      event.body = truncate_utf16(variant_utf16(body->get()), kEventBodyUnits);
      day.events.push_back(std::move(event));
      return day.events.size() < kMaxEvents;
    });
  }

  // Inbox: ordinary mails of the last fourteen days, newest first.
  {
    auto items = default_folder_items(cache, name_space->get(), kInboxFolder);
    if (!items) return failure(items.error());
    if (auto sorted = dispatch_invoke(cache, items->get(), ObjectKind::Items, "Sort", kCallFlags,
                                      {text_variant("[ReceivedTime]"), bool_variant(true)});
        !sorted)
      return failure(sorted.error());
    const std::string filter = fmt::format("[ReceivedTime] >= '{}'", filter_at(now - seconds(1'209'600)));
    auto restricted = call_object(cache, items->get(), ObjectKind::Items, "Restrict", {text_variant(filter)});
    if (!restricted) return failure(restricted.error());
    walk(cache, restricted->get(), [&](IDispatch* item) {
      constexpr auto kind = ObjectKind::Mail;
      auto item_class = get(cache, item, kind, "Class");
      if (!item_class || variant_i32(item_class->get()) != kMailClass) return true;
      auto keep_going = [&] { return day.mails.size() < kMaxMails; };
      auto body_read = get(cache, item, kind, "Body");
      std::u16string body = body_read ? variant_utf16(body_read->get()) : std::u16string();
      auto received = get_date(cache, item, kind, "ReceivedTime");
      if (!received) return keep_going();
      auto entry = get_text(cache, item, kind, "EntryID");
      auto subject = entry ? get_text(cache, item, kind, "Subject") : std::nullopt;
      auto sender = subject ? get_text(cache, item, kind, "SenderName") : std::nullopt;
      auto unread = sender ? get(cache, item, kind, "UnRead") : tl::unexpected(CallFailure{});
      auto flag = unread ? get(cache, item, kind, "FlagStatus") : tl::unexpected(CallFailure{});
      if (!flag) return keep_going();
      OutlookMail mail;
      mail.entryId = *entry;
      mail.subject = *subject;
      mail.sender = *sender;
      mail.received = local_time_text(*received);
      mail.unread = variant_bool(unread->get());
      mail.flagged = variant_i32(flag->get()) == kFlagMarked;
      mail.taskDue = variant_due_date(get(cache, item, kind, "TaskDueDate"));
      const std::string whole = from_utf16(body);
      mail.links = static_cast<std::uint32_t>(link_pattern().find_all(whole).size());
      mail.bulk = bulk_mail_pattern().matches(whole);
      mail.body = truncate_utf16(body, kMailBodyUnits);
      day.mails.push_back(std::move(mail));
      return keep_going();
    });
  }

  // Tasks: open ones; a folder that cannot be read gives none.
  {
    auto items = default_folder_items(cache, name_space->get(), kTasksFolder);
    auto restricted = items ? call_object(cache, items->get(), ObjectKind::Items, "Restrict",
                                          {text_variant("[Complete] = False")})
                            : tl::unexpected(items.error());
    if (restricted)
      walk(cache, restricted->get(), [&](IDispatch* item) {
        constexpr auto kind = ObjectKind::Task;
        auto entry = get_text(cache, item, kind, "EntryID");
        auto subject = entry ? get_text(cache, item, kind, "Subject") : std::nullopt;
        auto due = subject ? get(cache, item, kind, "DueDate") : tl::unexpected(CallFailure{});
        if (!due) return true;
        day.tasks.push_back({*entry, *subject, ole_date_text(due->get().vt == VT_DATE, due->get().dblVal)});
        return true;
      });
  }
  return day;
}

Result<OutlookDay> read_outlook() {
  static const ReaderConfig config;
  return read_outlook(config);
}

Result<OutlookDay> read_outlook(const ReaderConfig& config) {
  Slot& s = slot();
  std::shared_ptr<Cell> cell;
  platform::WaitClock::time_point started;
  {
    std::lock_guard lock(s.mutex);
    if (!s.occupied) {
      auto fresh = std::make_shared<Cell>();
      try {
        std::thread(outlook_worker, fresh, config.wall_now).detach();
      } catch (const std::system_error& error) {
        return fail("Outlook did not answer: " + platform::os_error_text(error.code().value()));
      }
      s.occupied = true;
      s.started = config.clock->now();
      s.cell = fresh;
    }
    cell = s.cell;
    started = s.started;
  }
  const auto deadline = started + config.deadline;
  std::unique_lock lock(cell->mutex);
  while (!cell->result) {
    if (config.clock->now() >= deadline) return fail(kOutlookTimeOutText);
    config.clock->wait_until(lock, cell->filled, deadline, [&] { return cell->result.has_value(); });
  }
  return *cell->result;
}

void wait_for_outlook_reader_idle() {
  Slot& s = slot();
  std::unique_lock lock(s.mutex);
  s.emptied.wait(lock, [&] { return !s.occupied; });
}

}  // namespace orvane
